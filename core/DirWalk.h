#pragma once

#include "platform/CancelToken.h"

#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

// Depth-first walk of a folder tree with openat/fstatat, relative to open folder
// descriptors: it never follows symbolic links and has no PATH_MAX limit. Every
// folder is read whole before its sub-folders are entered, so one descriptor per
// level stays open down to kHeldLevels; deeper, a folder's descriptor is let go
// while its sub-folder is walked and reopened through ".." (checked to be the same
// folder), so any depth fits in a bounded number of descriptors, and the levels
// are an explicit stack, so it fits in the thread's stack too. Folder sizes,
// the transfer scan, search and duplicates use it.
class DirWalk {
public:
    struct Entry {
        const std::string& path; // full path of the entry
        std::string_view name;   // its last component
        int parentFd;            // open descriptor of the folder that holds it (valid during the call)
        const struct stat& st;   // lstat of the entry
        int depth;               // 0 for the root's own children
        // False when `st` was not read because statEveryEntry is off: only its
        // file-type bits and st_dev (the folder's) are then set.
        bool hasStatus = true;
    };
    enum class Action { Continue, Skip, Stop }; // Skip: do not enter this folder

    // Called for every entry, a folder before its contents.
    std::function<Action(const Entry&)> onEntry;
    // Called when a folder has been walked (after its contents); not for the root.
    std::function<void(const std::string& path)> onLeaveFolder;
    // Called for a folder that cannot be opened or read, or an entry whose status
    // cannot be read; `error` is the errno.
    std::function<void(const std::string& path, int error)> onError;

    // Mounted virtual file systems (proc, sysfs, ...) are not entered: they hold no
    // user data and report absurd sizes (/proc/kcore).
    bool skipVirtualFileSystems = true;
    // Off: entries whose type the folder listing gives are handed over without
    // an lstat (folders are always read in full). For walks that look at most
    // entries' names only; they read the status of those they keep.
    bool statEveryEntry = true;
    CancelTokenPtr cancel;

    // Walks the contents of `root`. Returns false when the root cannot be opened
    // (reported through onError too) or the walk was stopped or cancelled.
    bool walk(const std::string& root);
    // The same for a folder already open as `fd` (a descriptor of an O_DIRECTORY
    // open, which the walk takes over and closes), shown as `path`.
    bool walkOpen(int fd, const std::string& path);

    // True when the mounted file system type holds no user files.
    static bool isVirtualFileSystemType(std::string_view type);

    static constexpr int kHeldLevels = 48;

private:
    // One folder being walked: its names, read whole when it was opened, and
    // where the walk stands among them. The stack of these is the walk: no
    // call per level, so no tree is too deep for the thread's stack.
    struct Frame {
        int fd = -1; // -1 while let go (deep levels), taken back through ".."
        std::vector<std::string> names;
        std::vector<unsigned char> types; // d_type of each name, kept when entries are not all read
        size_t next = 0;
        size_t pathLength = 0;   // of the folder's path in path_
        size_t prefixLength = 0; // the same with one final "/"
        dev_t dev = 0;
        int depth = 0;
        struct stat self {}; // identity, read when the folder may be let go
    };

    // Opens the frame of the folder open as `fd` (taken over, closed when the
    // frame ends), whose path is path_; a folder that cannot be read is
    // reported and gets a frame without names.
    void push(int fd, dev_t dev, int depth);
    // Ends the top frame; takes its parent back when that was let go. False when
    // the parent cannot be taken back: the caller reports it.
    bool pop(bool parentWasLetGo);
    bool entersFolder(int fd, dev_t parentDev, const struct stat& st);
    std::vector<Frame> frames_;
    std::string path_; // the path of the folder or entry at hand
    bool stopped_ = false;
};
