/*
 * Moves an entry between two folders held open without replacing the target, in one step through
 * renameat2 where the file system can, else by a check followed by a plain rename.
 */
#include "platform/RenameNoReplace.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

namespace Platform {

bool noReplaceUnsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

int renameNoReplace(int fromDir, const std::string& from, int toDir, const std::string& to)
{
    if (::renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (!noReplaceUnsupported(errno))
        return -1;
    return renameAfterCheck(fromDir, from, toDir, to);
}

int renameAfterCheck(int fromDir, const std::string& from, int toDir, const std::string& to)
{
    struct stat st {};
    // The link itself is looked at, so even a dangling link counts as taken.
    if (::fstatat(toDir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::renameat(fromDir, from.c_str(), toDir, to.c_str());
}

} // namespace Platform
