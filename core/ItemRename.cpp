#include "core/ItemRename.h"

#include "core/Sys.h"
#include "platform/RenameNoReplace.h"
#include "platform/Utf8Prefix.h"

#include <cerrno>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// 0, or the errno of a rename that never replaces.
int renameNoReplace(int dirFd, const char* from, const char* to)
{
    return Platform::renameNoReplace(dirFd, from, dirFd, to) == 0 ? 0 : errno;
}

// A visible name beside the item, carrying its old name (shortened, never
// inside a UTF-8 sequence, to fit a file name) after a random tag.
std::string temporaryName(const std::string& oldName)
{
    uint32_t random = 0;
    if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random)
        random = uint32_t(::getpid()) ^ uint32_t(reinterpret_cast<uintptr_t>(&random));
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%s%08X-", ItemRename::kTemporaryPrefix, random);
    return prefix + Platform::utf8Prefix(oldName, NAME_MAX - std::strlen(prefix));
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
        for (int n = 0; n < 16 && temporary.empty(); ++n) {
            const std::string candidate = temporaryName(oldName);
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
            if (betweenSteps)
                betweenSteps(Sys::join(folder, temporary));
            error = renameNoReplace(dirFd, temporary.c_str(), newName.c_str());
            if (error) {
                // Where the old name was taken meanwhile, the item stays under
                // its temporary name, which the result names.
                if (const int back = renameNoReplace(dirFd, temporary.c_str(), oldName.c_str()); back != 0) {
                    result.leftAt = Sys::join(folder, temporary);
                    result.putBackError = back;
                }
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
