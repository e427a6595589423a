#pragma once

#include <string>

namespace Platform {

// Renames the entry `from` of the folder `fromDir` holds to `to` in `toDir`,
// never replacing what is there (EEXIST). Where the file system does not know
// RENAME_NOREPLACE (some network and FUSE ones: EINVAL, ENOSYS, EOPNOTSUPP),
// renameAfterCheck takes over. 0, or -1 with errno, as the system call.
int renameNoReplace(int fromDir, const std::string& from, int toDir, const std::string& to);

// A plain rename right after a fresh check that `to` is free: the window left
// is the one between these two calls. For file systems without RENAME_NOREPLACE.
int renameAfterCheck(int fromDir, const std::string& from, int toDir, const std::string& to);

// True for the errors of renameat2 that only say the flag is not known.
bool noReplaceUnsupported(int error);

} // namespace Platform
