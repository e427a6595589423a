#include "core/TreeRemove.h"

#include "core/FolderNames.h"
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

    // One folder being emptied: its entries, read whole before anything is
    // removed (removing while reading may make readdir skip entries on some
    // file systems), and where the removal stands among them.
    struct Frame {
        int fd = -1; // -1 while let go (deep levels), taken back through ".."
        Identity id;
        std::vector<std::pair<std::string, bool>> entries; // name, known to be a folder
        size_t next = 0;
        size_t pathLength = 0;   // of the folder's path in `path`
        size_t prefixLength = 0; // the same with one final "/"
        int depth = 0;
    };
    std::vector<Frame> frames; // the folders being emptied, an explicit stack however deep the tree
    std::string path;          // the path of the folder or entry at hand

    // Opens the frame of the folder open as `fd` (taken over), whose path is `path`.
    void push(int fd, const Identity& id, int depth)
    {
        Frame frame;
        frame.fd = fd;
        frame.id = id;
        frame.depth = depth;
        frame.pathLength = path.size();
        if (!path.empty() && path.back() != '/')
            path += '/';
        frame.prefixLength = path.size();
        const int error = forEachName(fd, [&](const dirent& entry) {
            bool folder = entry.d_type == DT_DIR;
            if (entry.d_type == DT_UNKNOWN) {
                struct stat st {};
                folder = ::fstatat(fd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
            }
            frame.entries.emplace_back(std::string(entry.d_name), folder);
            return true;
        });
        if (error != 0)
            fail(error, path.substr(0, frame.pathLength));
        frames.push_back(std::move(frame));
    }

    // Removes the folder `name` of the folder `parent` holds (whose identity is
    // `parentId`), named `itemPath`, with everything in it. Deeper than
    // kHeldLevels, a folder's descriptor is let go while its sub-folder is
    // emptied and taken back through ".." from it, checked to be the same.
    void removeFolder(int parent, const Identity& parentId, const std::string& name, const std::string& itemPath)
    {
        Identity id;
        const int child = enter(parent, parentId, name, itemPath, id);
        if (child < 0)
            return;
        path = itemPath;
        push(child, id, 1);
        while (!frames.empty()) {
            Frame& frame = frames.back();
            if (cancelled() || frame.next == frame.entries.size()) {
                finishTop(parent, name);
                continue;
            }
            const auto& [entryName, folder] = frame.entries[frame.next++];
            path.resize(frame.prefixLength);
            path.append(entryName);
            if (!folder) {
                if (unlink(frame.fd, entryName, path, 0) == 0) {
                    removed();
                    continue;
                }
                if (errno != EISDIR) {
                    if (errno != ENOENT)
                        fail(errno, path);
                    continue;
                }
            }
            const int fd = enter(frame.fd, frame.id, entryName, path, id);
            if (fd < 0)
                continue;
            if (frame.depth >= TreeRemove::kHeldLevels) {
                ::close(frame.fd);
                frame.fd = -1;
            }
            push(fd, id, frame.depth + 1); // `frame` is not used past here
        }
    }

    // The top folder is emptied (or the walk stopped): closes it and removes it
    // from its parent, taken back first when it was let go. A parent that cannot
    // be taken back (the folder was moved meanwhile) is given up, with the
    // levels above it that were let go too: their other entries cannot be
    // reached safely.
    void finishTop(int rootParent, const std::string& rootName)
    {
        Frame& top = frames.back();
        const bool parentLetGo = frames.size() > 1 && frames[frames.size() - 2].fd < 0;
        int back = -1;
        if (parentLetGo && top.fd >= 0)
            back = openFolder(top.fd, "..", O_RDONLY);
        if (top.fd >= 0)
            ::close(top.fd);
        const size_t pathLength = top.pathLength;
        frames.pop_back();
        if (parentLetGo) {
            Frame& parent = frames.back();
            Identity found;
            bool mountRoot = false;
            if (back < 0 || !identify(back, found, mountRoot) || !(found == parent.id)) {
                if (back >= 0)
                    ::close(back);
                while (!frames.empty() && frames.back().fd < 0) {
                    fail(ESTALE, path.substr(0, frames.back().pathLength));
                    frames.pop_back();
                }
                return;
            }
            parent.fd = back;
        }
        path.resize(pathLength);
        if (stopped)
            return;
        const int parentFd = frames.empty() ? rootParent : frames.back().fd;
        const std::string& name = frames.empty() ? rootName : frames.back().entries[frames.back().next - 1].first;
        if (unlink(parentFd, name, path, AT_REMOVEDIR) == 0)
            removed();
        else if (errno != ENOENT)
            fail(errno, path);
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
    walk.removeFolder(parent, self, name, path);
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
