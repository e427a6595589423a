#pragma once

#include <optional>
#include <string>

// The shared temporary folder is not private on Linux, so everything the program
// keeps "in the temporary folder" lives under a per-user root, $TMPDIR/tarvelo-<uid>,
// that is a real folder owned by us with mode 0700.
namespace PrivateTemp {

// The checked root, created when missing. When the usual root fails the check
// (someone else made it, it is a link, its mode is wider), a fresh mkdtemp folder
// serves for the rest of the run. Absent only when no private folder can be made.
std::optional<std::string> root();

// Creates a new private folder (0700) inside the root, named prefix + random suffix.
std::optional<std::string> makeFolder(const std::string& prefix);

// Removes a path and everything below it without following symbolic links
// (a link is removed itself, never what it points to). Returns false on failure.
bool removeTree(const std::string& path);

// The check applied to the root: a folder (not a link) owned by the current user, mode 0700.
bool isPrivateFolder(const std::string& path);

// The temporary folder the root is made in: $TMPDIR when absolute, else /tmp.
std::string systemTemp();

} // namespace PrivateTemp
