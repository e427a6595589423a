#pragma once

#include <QString>
#include <string>

// Folder checks shared by the search, duplicates and compare windows. They look
// at the file system: call them off the main thread.
namespace ToolPaths {

// An absolute path naming an existing folder (a link to one counts). The home
// screen's pseudo-path, an archive's virtual path and a file are not folders.
bool isFolder(const std::string& path);

// A typed folder text to path bytes, a leading "~" standing for the home folder.
// `shown` keeps the exact bytes of a path that was put in the field undecoded.
std::string expandTilde(const QString& text, const std::string& shown);

} // namespace ToolPaths
