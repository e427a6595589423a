#include "core/TreeRemove.h"

#include "core/Sys.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const Identity&) const = default;
};

// The folder's identity, and whether another file system is mounted on it. A
// bind mount of the same file system has the parent's device: only the
// mount-root attribute tells it.
bool identify(int fd, Identity& id, bool& mountRoot)
{
    struct statx st {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_INO, &st) != 0)
        return false;
    id = {makedev(st.stx_dev_major, st.stx_dev_minor), ino_t(st.stx_ino)};
    mountRoot = (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (st.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    return true;
}

int openFolder(int parent, const char* name, int flags)
{
    int fd;
    do
        fd = ::openat(parent, name, flags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

struct Walk {
    TreeRemove::Options options;
    TreeRemove::Result result;
    bool stopped = false;

    void fail(int error, const std::string& path)
    {
        if (!result.error && !result.otherVolume) {
            result.error = error;
            result.failedAt = path;
        }
    }
    void mountPoint(const std::string& path)
    {
        if (!result.error && !result.otherVolume) {
            result.otherVolume = true;
            result.failedAt = path;
        }
    }
    bool cancelled()
    {
        if (!stopped && options.cancel && options.cancel->isCancelled())
            stopped = result.cancelled = true;
        return stopped;
    }
    void removed()
    {
        if (options.removed)
            options.removed->fetch_add(1, std::memory_order_relaxed);
    }
    static int unlink(int parent, const std::string& name, const std::string& path, int flags)
    {
        if (TreeRemove::beforeRemove)
            TreeRemove::beforeRemove(path);
        return ::unlinkat(parent, name.c_str(), flags);
    }

    // Opens the folder `name` of `parent` to empty it: -1 when it is not to be
    // entered (gone, a link now, which is removed as one, or a mount point).
    int enter(int parent, const Identity& parentId, const std::string& name, const std::string& path, Identity& id)
    {
        const int fd = openFolder(parent, name.c_str(), O_RDONLY);
        if (fd < 0) {
            // A link (ELOOP/ENOTDIR) put in the folder's place is removed as a link.
            if (errno == ELOOP || errno == ENOTDIR) {
                if (unlink(parent, name, path, 0) == 0)
                    removed();
                else if (errno != ENOENT)
                    fail(errno, path);
            } else if (errno != ENOENT) {
                fail(errno, path);
            }
            return -1;
        }
        bool mountRoot = false;
        if (!identify(fd, id, mountRoot)) {
            fail(errno, path);
            ::close(fd);
            return -1;
        }
        if (mountRoot || id.dev != parentId.dev) {
            mountPoint(path);
            ::close(fd);
            return -1;
        }
        return fd;
    }

    // Removes the folder `name` of the folder `fd` holds (whose identity is
    // `self`), with everything in it. Below kHeldLevels, `fd` is let go while
    // the folder is emptied and taken back through "..": the return value is
    // the descriptor to go on with, -1 when the parent could not be taken back.
    int removeFolder(int fd, const Identity& self, const std::string& name, const std::string& path, int depth)
    {
        Identity id;
        const int child = enter(fd, self, name, path, id);
        if (child < 0)
            return fd;
        const bool letGo = depth >= TreeRemove::kHeldLevels;
        if (letGo)
            ::close(fd);
        int back = empty(child, id, path, depth + 1, letGo);
        if (letGo) {
            Identity found;
            bool mountRoot = false;
            if (back < 0 || !identify(back, found, mountRoot) || !(found == self)) {
                // The folder was moved meanwhile: its other entries cannot be reached safely.
                if (back >= 0)
                    ::close(back);
                fail(ESTALE, Sys::parent(path));
                return -1;
            }
            fd = back;
        }
        if (stopped)
            return fd;
        if (unlink(fd, name, path, AT_REMOVEDIR) == 0)
            removed();
        else if (errno != ENOENT)
            fail(errno, path);
        return fd;
    }

    // Empties the folder open as `fd` (taken over). With `handBack`, returns its
    // parent reopened through "..", else closes it and returns -1.
    int empty(int fd, const Identity& self, const std::string& path, int depth, bool handBack)
    {
        // Names are read whole before anything is removed: removing while
        // reading may make readdir skip entries on some file systems.
        std::vector<std::pair<std::string, bool>> entries; // name, known to be a folder
        {
            const int streamFd = ::dup(fd);
            DIR* dir = streamFd >= 0 ? ::fdopendir(streamFd) : nullptr;
            if (!dir) {
                fail(errno, path);
                if (streamFd >= 0)
                    ::close(streamFd);
                return leave(fd, handBack);
            }
            errno = 0;
            while (const dirent* entry = ::readdir(dir)) {
                const std::string_view name(entry->d_name);
                if (name == "." || name == "..")
                    continue;
                bool folder = entry->d_type == DT_DIR;
                if (entry->d_type == DT_UNKNOWN) {
                    struct stat st {};
                    folder = ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
                }
                entries.emplace_back(std::string(name), folder);
                errno = 0;
            }
            if (errno != 0)
                fail(errno, path);
            ::closedir(dir);
        }
        const std::string prefix = path.empty() || path.back() == '/' ? path : path + '/';
        for (const auto& [name, folder] : entries) {
            if (cancelled())
                break;
            const std::string child = prefix + name;
            if (!folder) {
                if (unlink(fd, name, child, 0) == 0) {
                    removed();
                    continue;
                }
                if (errno != EISDIR) {
                    if (errno != ENOENT)
                        fail(errno, child);
                    continue;
                }
            }
            fd = removeFolder(fd, self, name, child, depth);
            if (fd < 0)
                return -1;
        }
        return leave(fd, handBack);
    }

    static int leave(int fd, bool handBack)
    {
        int parent = -1;
        if (handBack)
            parent = openFolder(fd, "..", O_RDONLY);
        ::close(fd);
        return parent;
    }
};

} // namespace

SysError TreeRemove::Result::failure() const
{
    if (otherVolume)
        return SysError::own("Is a mount point of another volume: nothing on it was deleted",
                             "Est le point de montage d'un autre volume : rien n'y a été supprimé");
    return SysError::fromErrno(error);
}

TreeRemove::Result TreeRemove::runAt(int parent, const std::string& name, const std::string& path,
                                     const Options& options)
{
    Walk walk;
    walk.options = options;
    if (walk.cancelled())
        return walk.result;
    if (Walk::unlink(parent, name, path, 0) == 0) {
        walk.removed();
        return walk.result;
    }
    if (errno != EISDIR && errno != EPERM) {
        walk.fail(errno, path);
        return walk.result;
    }
    Identity self;
    bool mountRoot = false;
    if (!identify(parent, self, mountRoot)) {
        walk.fail(errno, path);
        return walk.result;
    }
    walk.removeFolder(parent, self, name, path, 0);
    return walk.result;
}

TreeRemove::Result TreeRemove::run(const std::string& path) { return run(path, Options{}); }

TreeRemove::Result TreeRemove::run(const std::string& path, const Options& options)
{
    const int parent = ::open(Sys::parent(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) {
        Result result;
        result.error = errno;
        result.failedAt = path;
        return result;
    }
    const Result result = runAt(parent, Sys::lastComponent(path), path, options);
    ::close(parent);
    return result;
}
