#pragma once

#include <string>
#include <vector>

// What the command line asks of a start: the self-test switch and the folders
// that open in the sides' selected tabs.
namespace LaunchArgs {

// True when one argument after the program path is exactly "--selftest".
bool wantsSelfTest(const std::vector<std::string>& args);

// The folder arguments among `args` (the program path excluded), in order: each
// argument that does not begin with "-" and names an existing folder (links
// followed), made absolute against `cwd` so that a later change of directory
// or a hand-over to another process keeps meaning the same folder.
std::vector<std::string> folders(const std::vector<std::string>& args, const std::string& cwd);

// The arguments that may name folders, made absolute against `cwd` without
// reading the disk (`folders` of them, with no working directory, gives the
// same folders as `folders` of the arguments). The main thread passes these on;
// a worker checks them.
std::vector<std::string> candidates(const std::vector<std::string>& args, const std::string& cwd);

// `path` made absolute against `cwd` and lexically cleaned ("." and empty parts
// dropped, ".." taken back one level), without resolving links.
std::string absolute(const std::string& path, const std::string& cwd);

// The process arguments as bytes (argv is not decoded: folder names need not be UTF-8).
std::vector<std::string> fromArgv(int argc, char** argv);

// The working directory as bytes; empty when it cannot be read.
std::string currentDirectory();

} // namespace LaunchArgs
