#include "core/TreeRemove.h"

#include "core/Sys.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Walk {
    TreeRemove::Result result;

    void fail(int error, const std::string& path)
    {
        if (!result.error) {
            result.error = error;
            result.failedAt = path;
        }
    }

    // Empties the folder open as `fd` (taken over and closed here).
    void empty(int fd, const std::string& path)
    {
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            fail(errno, path);
            ::close(fd);
            return;
        }
        // Names are read whole before anything is removed: removing while
        // reading may make readdir skip entries on some file systems.
        std::vector<std::pair<std::string, bool>> entries; // name, known to be a folder
        std::vector<std::string> unknown;
        errno = 0;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            if (entry->d_type == DT_DIR)
                entries.emplace_back(std::string(name), true);
            else if (entry->d_type == DT_UNKNOWN)
                unknown.emplace_back(name);
            else
                entries.emplace_back(std::string(name), false);
        }
        if (errno != 0)
            fail(errno, path);
        const int dfd = ::dirfd(dir);
        for (std::string& name : unknown) {
            struct stat st {};
            const bool folder = ::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
            entries.emplace_back(std::move(name), folder);
        }
        for (const auto& [name, folder] : entries) {
            if (!folder) {
                if (::unlinkat(dfd, name.c_str(), 0) == 0)
                    continue;
                if (errno != EISDIR) {
                    if (errno != ENOENT)
                        fail(errno, Sys::join(path, name));
                    continue;
                }
            }
            removeFolder(dfd, name, Sys::join(path, name));
        }
        ::closedir(dir);
    }

    void removeFolder(int parentFd, const std::string& name, const std::string& path)
    {
        const int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            // A link (ELOOP/ENOTDIR) put in the folder's place is removed as a link.
            if (errno == ELOOP || errno == ENOTDIR) {
                if (::unlinkat(parentFd, name.c_str(), 0) != 0 && errno != ENOENT)
                    fail(errno, path);
            } else if (errno != ENOENT) {
                fail(errno, path);
            }
            return;
        }
        empty(fd, path);
        if (::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            fail(errno, path);
    }
};

} // namespace

TreeRemove::Result TreeRemove::run(const std::string& path)
{
    Walk walk;
    const std::string folder = Sys::parent(path);
    const std::string name = Sys::lastComponent(path);
    const int parentFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) {
        walk.fail(errno, path);
        return walk.result;
    }
    if (::unlinkat(parentFd, name.c_str(), 0) != 0) {
        if (errno == EISDIR || errno == EPERM)
            walk.removeFolder(parentFd, name, path);
        else
            walk.fail(errno, path);
    }
    ::close(parentFd);
    return walk.result;
}
