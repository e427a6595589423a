#include "core/ItemRename.h"

#include "core/Sys.h"
#include "platform/RenameNoReplace.h"

#include <cerrno>
#include <cctype>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// 0, or the errno of a rename that never replaces.
int renameNoReplace(int dirFd, const char* from, const char* to)
{
    return Platform::renameNoReplace(dirFd, from, dirFd, to) == 0 ? 0 : errno;
}

} // namespace

bool ItemRename::sameIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

ItemRename::Result ItemRename::run(const std::string& path, const std::string& newName)
{
    Result result;
    const std::string folder = Sys::parent(path);
    const std::string oldName = Sys::lastComponent(path);
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        result.error = errno;
        return result;
    }
    struct stat item {};
    struct stat found {};
    int error = 0;
    if (::fstatat(dirFd, oldName.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0) {
        error = errno;
    } else if (::fstatat(dirFd, newName.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0) {
        const bool itself = found.st_dev == item.st_dev && found.st_ino == item.st_ino
                            && sameIgnoringCase(oldName, newName);
        if (!itself) {
            ::close(dirFd);
            result.outcome = Outcome::exists;
            return result;
        }
        // Only the spelling changes on a volume that ignores case: the first step
        // frees the name, the second takes the new spelling. Should the second
        // step find a real other item (hard links under both spellings on a
        // volume that keeps case), the item goes back to its old name.
        std::string temporary;
        for (int n = 0; n < 100 && temporary.empty(); ++n) {
            const std::string candidate = ".tarvelo-rename-" + std::to_string(::getpid()) + "-" + std::to_string(n);
            const int e = renameNoReplace(dirFd, oldName.c_str(), candidate.c_str());
            if (e == 0)
                temporary = candidate;
            else if (e != EEXIST)
                error = e;
            if (error)
                break;
        }
        if (!error && temporary.empty())
            error = EEXIST;
        if (!error) {
            error = renameNoReplace(dirFd, temporary.c_str(), newName.c_str());
            if (error) {
                renameNoReplace(dirFd, temporary.c_str(), oldName.c_str());
                if (error == EEXIST) {
                    ::close(dirFd);
                    result.outcome = Outcome::exists;
                    return result;
                }
            }
        }
    } else if (errno != ENOENT) {
        error = errno;
    } else {
        error = renameNoReplace(dirFd, oldName.c_str(), newName.c_str());
        if (error == EEXIST) {
            ::close(dirFd);
            result.outcome = Outcome::exists;
            return result;
        }
    }
    ::close(dirFd);
    if (error) {
        result.error = error;
        return result;
    }
    result.outcome = Outcome::renamed;
    result.path = Sys::join(folder, newName);
    return result;
}
