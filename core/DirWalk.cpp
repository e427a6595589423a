#include "core/DirWalk.h"

#include "core/FolderNames.h"
#include "core/MountTable.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

bool DirWalk::isVirtualFileSystemType(std::string_view type)
{
    static constexpr std::array<std::string_view, 13> types = {
        "proc",   "sysfs",      "devtmpfs", "devpts", "cgroup", "cgroup2", "debugfs",
        "tracefs", "securityfs", "bpf",     "configfs", "pstore", "fusectl"};
    return std::find(types.begin(), types.end(), type) != types.end();
}

bool DirWalk::walk(const std::string& root)
{
    stopped_ = false;
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (onError)
            onError(root, errno);
        return false;
    }
    return walkOpen(fd, root);
}

bool DirWalk::walkOpen(int fd, const std::string& path)
{
    stopped_ = false;
    struct stat st {};
    ::fstat(fd, &st);
    frames_.clear();
    path_ = path;
    push(fd, st.st_dev, 0);
    while (!frames_.empty()) {
        Frame& frame = frames_.back();
        if (stopped_ || frame.next == frame.names.size()) {
            const bool letGo = frames_.size() > 1 && frames_[frames_.size() - 2].fd < 0;
            if (!pop(letGo)) {
                // The folder was moved meanwhile: its other entries cannot be
                // reached safely, nor those of the folders above it let go too.
                while (!frames_.empty() && frames_.back().fd < 0) {
                    path_.resize(frames_.back().pathLength);
                    if (onError)
                        onError(path_, ESTALE);
                    pop(false);
                }
            }
            continue;
        }
        if (isCancelled(cancel)) {
            stopped_ = true;
            continue;
        }
        const size_t i = frame.next++;
        const std::string& name = frame.names[i];
        path_.resize(frame.prefixLength);
        path_.append(name);
        struct stat st {};
        const unsigned char type = statEveryEntry ? static_cast<unsigned char>(DT_UNKNOWN) : frame.types[i];
        if (type != DT_UNKNOWN && type != DT_DIR) {
            st.st_mode = mode_t(DTTOIF(type));
            st.st_dev = frame.dev;
            const Action action =
                onEntry ? onEntry(Entry{path_, name, frame.fd, st, frame.depth, false}) : Action::Continue;
            if (action == Action::Stop)
                stopped_ = true;
            continue;
        }
        if (::fstatat(frame.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT && onError)
                onError(path_, errno);
            continue;
        }
        const Action action = onEntry ? onEntry(Entry{path_, name, frame.fd, st, frame.depth}) : Action::Continue;
        if (action == Action::Stop) {
            stopped_ = true;
            continue;
        }
        if (action == Action::Skip || !S_ISDIR(st.st_mode) || !entersFolder(frame.fd, frame.dev, st))
            continue;
        const int childFd = ::openat(frame.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (childFd < 0) {
            if (onError)
                onError(path_, errno);
            continue;
        }
        // Deep trees: below kHeldLevels this folder's descriptor is let go while
        // the sub-folder is walked, and taken back through its "..", so a tree
        // of any depth needs a bounded number of descriptors.
        if (frame.depth >= kHeldLevels) {
            ::close(frame.fd);
            frame.fd = -1;
        }
        push(childFd, st.st_dev, frame.depth + 1); // `frame` is not used past here
    }
    return !stopped_;
}

bool DirWalk::entersFolder(int /*fd*/, dev_t parentDev, const struct stat& st)
{
    if (!skipVirtualFileSystems || st.st_dev == parentDev)
        return true;
    return !isVirtualFileSystemType(MountTable::typeOfDevice(st.st_dev));
}

void DirWalk::push(int fd, dev_t dev, int depth)
{
    Frame frame;
    frame.fd = fd;
    frame.dev = dev;
    frame.depth = depth;
    frame.pathLength = path_.size();
    if (!path_.empty() && path_.back() != '/')
        path_ += '/';
    frame.prefixLength = path_.size();
    // Read the names first and close the stream, keeping `fd` for the *at calls.
    // A folder of millions of names takes seconds to read: a cancellation (the
    // application quitting) is seen within it.
    const int error = forEachName(fd, [&](const dirent& entry) {
        frame.names.emplace_back(entry.d_name);
        if (!statEveryEntry)
            frame.types.push_back(entry.d_type);
        if (frame.names.size() % 4096 == 0 && isCancelled(cancel)) {
            stopped_ = true;
            return false;
        }
        return true;
    });
    // The names read before a failure are still walked, under this prefix.
    if (error != 0 && onError)
        onError(path_.substr(0, frame.pathLength), error);
    if (depth >= kHeldLevels)
        ::fstat(fd, &frame.self);
    frames_.push_back(std::move(frame));
}

bool DirWalk::pop(bool parentWasLetGo)
{
    Frame& frame = frames_.back();
    int back = -1;
    if (parentWasLetGo && frame.fd >= 0) {
        do
            back = ::openat(frame.fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        while (back < 0 && errno == EINTR);
    }
    if (frame.fd >= 0)
        ::close(frame.fd);
    const size_t pathLength = frame.pathLength;
    frames_.pop_back();
    path_.resize(pathLength);
    if (frames_.empty())
        return true;
    if (onLeaveFolder)
        onLeaveFolder(path_);
    if (!parentWasLetGo)
        return true;
    Frame& parent = frames_.back();
    struct stat now {};
    if (back >= 0 && ::fstat(back, &now) == 0 && now.st_dev == parent.self.st_dev
        && now.st_ino == parent.self.st_ino) {
        parent.fd = back;
        return true;
    }
    if (back >= 0)
        ::close(back);
    return false;
}
