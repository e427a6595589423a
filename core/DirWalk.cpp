#include "core/DirWalk.h"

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
    walkFolder(fd, path, st.st_dev, 0, false);
    return !stopped_;
}

bool DirWalk::entersFolder(int /*fd*/, dev_t parentDev, const struct stat& st)
{
    if (!skipVirtualFileSystems || st.st_dev == parentDev)
        return true;
    return !isVirtualFileSystemType(MountTable::typeOfDevice(st.st_dev));
}

int DirWalk::leaveFolder(int fd, bool handBack)
{
    int parent = -1;
    if (handBack) {
        do
            parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        while (parent < 0 && errno == EINTR);
    }
    ::close(fd);
    return parent;
}

int DirWalk::walkFolder(int fd, const std::string& path, dev_t dev, int depth, bool handBack)
{
    // Read the names first and close the stream, keeping `fd` for the *at calls.
    std::vector<std::string> names;
    std::vector<unsigned char> types; // d_type of each name, kept when entries are not all read
    {
        const int streamFd = ::dup(fd);
        DIR* stream = streamFd >= 0 ? ::fdopendir(streamFd) : nullptr;
        if (!stream) {
            if (streamFd >= 0)
                ::close(streamFd);
            if (onError)
                onError(path, errno);
            return leaveFolder(fd, handBack);
        }
        for (;;) {
            errno = 0;
            dirent* entry = ::readdir(stream);
            if (!entry) {
                if (errno != 0 && onError)
                    onError(path, errno);
                break;
            }
            const char* n = entry->d_name;
            if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
                continue;
            names.emplace_back(n);
            if (!statEveryEntry)
                types.push_back(entry->d_type);
            // A folder of millions of names takes seconds to read: a cancellation
            // (the application quitting) is seen within it.
            if (names.size() % 4096 == 0 && isCancelled(cancel)) {
                stopped_ = true;
                break;
            }
        }
        ::closedir(stream);
    }
    struct stat self {};
    if (depth >= kHeldLevels)
        ::fstat(fd, &self);

    const std::string prefix = path.empty() || path.back() == '/' ? path : path + '/';
    std::string childPath;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        if (stopped_ || isCancelled(cancel)) {
            stopped_ = true;
            break;
        }
        childPath.assign(prefix).append(name);
        struct stat st {};
        const unsigned char type = statEveryEntry ? static_cast<unsigned char>(DT_UNKNOWN) : types[i];
        if (type != DT_UNKNOWN && type != DT_DIR) {
            st.st_mode = mode_t(DTTOIF(type));
            st.st_dev = dev;
            Action action = onEntry ? onEntry(Entry{childPath, name, fd, st, depth, false}) : Action::Continue;
            if (action == Action::Stop) {
                stopped_ = true;
                break;
            }
            continue;
        }
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT && onError)
                onError(childPath, errno);
            continue;
        }
        Action action = onEntry ? onEntry(Entry{childPath, name, fd, st, depth}) : Action::Continue;
        if (action == Action::Stop) {
            stopped_ = true;
            break;
        }
        if (action == Action::Skip || !S_ISDIR(st.st_mode) || !entersFolder(fd, dev, st))
            continue;
        const int childFd = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (childFd < 0) {
            if (onError)
                onError(childPath, errno);
            continue;
        }
        const std::string folderPath = childPath; // childPath is reused by the recursion
        // Deep trees: below kHeldLevels this folder's descriptor is let go while
        // the sub-folder is walked, and taken back through its "..", so a tree
        // of any depth needs a bounded number of descriptors.
        const bool letGo = depth >= kHeldLevels;
        if (letGo) {
            ::close(fd);
            fd = -1;
        }
        const int back = walkFolder(childFd, folderPath, st.st_dev, depth + 1, letGo);
        if (onLeaveFolder)
            onLeaveFolder(folderPath);
        if (letGo) {
            struct stat now {};
            if (back >= 0 && ::fstat(back, &now) == 0 && now.st_dev == self.st_dev && now.st_ino == self.st_ino) {
                fd = back;
            } else {
                // The folder was moved meanwhile: its other entries cannot be reached safely.
                if (back >= 0)
                    ::close(back);
                if (onError)
                    onError(path, ESTALE);
                return -1;
            }
        }
    }
    return leaveFolder(fd, handBack);
}
