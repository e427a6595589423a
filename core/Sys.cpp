/*
 * Thin layer over the POSIX file calls: status reads, path handling on plain strings, creation
 * under a free name, and work on files already opened. The create functions try the names of
 * uniqueCandidate in turn and let the kernel decide which one is free. Reopening and linking a
 * descriptor share one handle on /proc/self/fd, opened at first use. Status reads report failure
 * as an empty optional, the create functions throw SysError, and the descriptor functions return
 * -1 with errno set.
 */
#include "core/Sys.h"

#include "core/Fmt.h"
#include "core/Lang.h"
#include "platform/DesktopServices.h"
#include "platform/Utf8Prefix.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Sys {

namespace {

std::optional<Stat> fromStat(const struct stat& st)
{
    Stat out;
    out.isDir = S_ISDIR(st.st_mode);
    out.isLink = S_ISLNK(st.st_mode);
    out.size = int64_t(st.st_size);
    out.mtime = Timestamp::fromTimespec(st.st_mtim);
    out.dev = uint64_t(st.st_dev);
    out.ino = uint64_t(st.st_ino);
    out.mode = st.st_mode;
    out.links = uint64_t(st.st_nlink);
    return out;
}

} // namespace

// Describes a symbolic link itself, so a link to nothing still counts as present; unique relies on
// this to treat its name as taken.
std::optional<Stat> stat(const std::string& path)
{
    // The hook, when set, runs before the system call, so the result reflects anything it changes
    // at the path. statAt does not call it.
    if (beforeStatusRead)
        beforeStatusRead(path);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    return fromStat(st);
}

// Describes what a link ends at; a link to nothing gives no result.
std::optional<Stat> statFollowing(const std::string& path)
{
    if (beforeStatusRead)
        beforeStatusRead(path);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return fromStat(st);
}

std::optional<Stat> statAt(int dir, const std::string& name)
{
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return fromStat(st);
}

bool isFolder(const std::string& path)
{
    const std::optional<Stat> st = statFollowing(path);
    return st && st->isDir;
}

// An empty `dir` gives the bare name, which the functions working on a folder descriptor need from
// uniqueCandidate.
std::string join(const std::string& dir, const std::string& name)
{
    if (dir.empty())
        return name;
    if (dir.back() == '/')
        return dir + name;
    std::string out;
    out.reserve(dir.size() + 1 + name.size());
    out += dir;
    out += '/';
    out += name;
    return out;
}

// Works on the text alone and never asks the disk, so ".." removes the part before it even when
// that part is a link. "/a/./b//../c" gives "/a/c", ".." at the root is dropped, and a relative
// path comes out absolute: "a/b" gives "/a/b".
std::string standardize(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // The bound includes size() so that an empty last part is handled like the others; the pass
    // that reaches the end sets `start` to size() + 1, which stops the loop.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const std::string& part : parts)
        out += '/' + part;
    return out.empty() ? std::string("/") : out;
}

std::string lastComponent(const std::string& path)
{
    if (path == "/")
        return path;
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// "/a/b/" gives "/a", "/a" gives "/", and a name without a slash gives an empty string. The root
// is its own parent, so a loop climbing upwards must stop there.
std::string parent(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? std::string("/") : trimmed.substr(0, slash);
}

// For a name split into "photo" and "jpg", n = 1 without the suffix gives the name unchanged, n =
// 2 gives "photo (2).jpg", and n = 2 with the English suffix gives "photo - Copy (2).jpg".
std::string uniqueCandidate(const std::string& dir, const std::string& name, bool copySuffix, uint64_t n)
{
    NameParts::Split parts = NameParts::split(name);
    std::string added;
    if (copySuffix)
        added += Lang::en() ? " - Copy" : " - Copie";
    if (n > 1)
        added += " (" + std::to_string(n) + ")";
    // The tail is kept whole and the base gives way: " (2).jpg" takes 8 bytes, so a NAME_MAX of
    // 255 leaves 247 for the base.
    std::string tail = added;
    if (!parts.extension.empty())
        tail += "." + parts.extension;
    if (added.empty())
        return join(dir, name);
    // Otherwise the subtraction below would leave nothing for the base, or wrap round to a huge
    // unsigned length.
    if (tail.size() >= NAME_MAX) {
        // An extension this long cannot be kept: the whole name is shortened.
        parts = {name, {}};
        tail = added;
    }
    // A name that is already long is shortened before what is added, so the
    // candidate is still a name the file system accepts.
    return join(dir, Platform::utf8Prefix(parts.base, NAME_MAX - tail.size()) + tail);
}

// Only looks for a free name and reserves nothing; the create functions below claim the name in
// the same step that tests it.
std::string unique(const std::string& dir, const std::string& name, bool copySuffix)
{
    for (uint64_t n = 1;; ++n) {
        std::string candidate = uniqueCandidate(dir, name, copySuffix, n);
        if (!stat(candidate))
            return candidate;
    }
}

// O_EXCL makes the test and the creation one step, and an existing link counts as taken. The
// caller owns the returned descriptor and must close it.
CreatedFile createUniqueFile(const std::string& dir, const std::string& name, bool copySuffix, mode_t mode)
{
    for (uint64_t n = 1;; ++n) {
        std::string candidate = uniqueCandidate(dir, name, copySuffix, n);
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0)
            return {std::move(candidate), fd};
        // Only a taken name is worth another number; any other error, such as a missing folder,
        // could recur for every `n` and keep the loop going.
        if (errno != EEXIST)
            throw SysError::fromErrno(errno);
    }
}

std::string createUniqueDir(const std::string& dir, const std::string& name, bool copySuffix, mode_t mode)
{
    for (uint64_t n = 1;; ++n) {
        std::string candidate = uniqueCandidate(dir, name, copySuffix, n);
        if (::mkdir(candidate.c_str(), mode) == 0)
            return candidate;
        if (errno != EEXIST)
            throw SysError::fromErrno(errno);
    }
}

// The returned path is the bare name, relative to `dir`, because the candidate is built with an
// empty folder.
CreatedFile createUniqueFileAt(int dir, const std::string& name, bool copySuffix, mode_t mode)
{
    for (uint64_t n = 1;; ++n) {
        std::string candidate = uniqueCandidate({}, name, copySuffix, n);
        const int fd = ::openat(dir, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0)
            return {std::move(candidate), fd};
        if (errno != EEXIST)
            throw SysError::fromErrno(errno);
    }
}

std::string createUniqueDirAt(int dir, const std::string& name, bool copySuffix, mode_t mode)
{
    for (uint64_t n = 1;; ++n) {
        std::string candidate = uniqueCandidate({}, name, copySuffix, n);
        if (::mkdirat(dir, candidate.c_str(), mode) == 0)
            return candidate;
        if (errno != EEXIST)
            throw SysError::fromErrno(errno);
    }
}

// Removes the entry only while it is still the file described by `made`, compared by device and
// inode. False means that the name is gone, belongs to something else or could not be removed; a
// folder is not removed either, as no AT_REMOVEDIR is given.
bool removeCreated(int dir, const std::string& name, const struct stat& made)
{
    struct stat there {};
    if (::fstatat(dir, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 || made.st_dev != there.st_dev
        || made.st_ino != there.st_ino)
        return false;
    return ::unlinkat(dir, name.c_str(), 0) == 0;
}

void openTerminal(const std::string& folder)
{
    Platform::DesktopServices::instance().openTerminal(folder);
}

void reveal(const std::vector<std::string>& paths)
{
    Platform::DesktopServices::instance().reveal(paths);
}

// Raises the soft limit to the hard one, which needs no privilege. Returns the limit in force
// afterwards, the old one if raising failed, or 0 if it could not be read.
uint64_t raiseDescriptorLimit()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return uint64_t(limit.rlim_cur);
}

namespace {

// /proc/self/fd, opened once per process; threads share the descriptor table it
// shows. A forked child opens its own at once: the parent's would show the
// parent's table.
std::atomic<int> procSelfFds{-1};

int openProcSelfFds() { return ::open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC); }

int selfFds()
{
    // A static initializer runs once even with several threads, so the fork handler is registered
    // a single time.
    static const bool opened = [] {
        procSelfFds.store(openProcSelfFds(), std::memory_order_relaxed);
        ::pthread_atfork(nullptr, nullptr, [] { procSelfFds.store(openProcSelfFds(), std::memory_order_relaxed); });
        return true;
    }();
    (void)opened;
    return procSelfFds.load(std::memory_order_relaxed);
}

} // namespace

// Opens the file behind `probe` again with new access flags, without walking its path, so a rename
// in between makes no difference. ENOENT without /proc is the cue for openRegularFile to fall back
// on the name.
int reopenProbed(int probe, int flags)
{
    const int fds = selfFds();
    if (fds < 0) {
        errno = ENOENT;
        return -1;
    }
    char name[16];
    std::snprintf(name, sizeof name, "%d", probe);
    int fd;
    do
        fd = ::openat(fds, name, flags);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Looks first and opens second: an O_PATH descriptor identifies the file without opening it for
// reading, so a FIFO or device is recognized before it can block or react. On success the caller
// owns the descriptor.
int openRegularFile(const std::string& path, bool* notRegular, struct stat* st, bool followLinks)
{
    if (notRegular)
        *notRegular = false;
    const int nofollow = followLinks ? 0 : O_NOFOLLOW;
    int probe;
    do
        probe = ::open(path.c_str(), O_PATH | O_CLOEXEC | nofollow);
    while (probe < 0 && errno == EINTR);
    if (probe < 0)
        return -1;
    // Starts zeroed, so a mode of 0 below means that fstat failed, and any other mode that the
    // file has the wrong type.
    struct stat probed {};
    if (::fstat(probe, &probed) != 0 || !S_ISREG(probed.st_mode)) {
        const int error = errno;
        ::close(probe);
        if (probed.st_mode != 0 && notRegular)
            *notRegular = true;
        errno = probed.st_mode != 0 ? EINVAL : error;
        return -1;
    }
    int fd = reopenProbed(probe, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT) // no /proc: the name again, kept only if it is still that file
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | nofollow);
    // Saved because close may overwrite errno.
    const int error = errno;
    ::close(probe);
    if (fd < 0) {
        errno = error;
        return -1;
    }
    // The fallback by name may have reached another file since the probe; device and inode must
    // match, or it is reported like a wrong type.
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != probed.st_dev
        || opened.st_ino != probed.st_ino) {
        ::close(fd);
        if (notRegular)
            *notRegular = true;
        errno = EINVAL;
        return -1;
    }
    // Reads block again: a regular file never waits, and some readers take
    // EAGAIN for a failure.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (st)
        *st = opened;
    return fd;
}

int linkOpened(int fd, int dir, const std::string& name)
{
    // Since Linux 6.10 a file the caller opened is linked through its descriptor
    // alone, sparing a path walk through /proc; an older kernel refuses that
    // without a capability (ENOENT), and once /proc has done what it refused it
    // is not asked again.
    static std::atomic<bool> descriptorRefused{false};
    const bool tried = !descriptorRefused.load(std::memory_order_relaxed);
    if (tried) {
        if (::linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0)
            return 0;
        // Any other error, such as EEXIST for a taken name, is a real answer that the way through
        // /proc would not change.
        if (errno != ENOENT && errno != EPERM)
            return -1;
    }
    const int fds = selfFds();
    if (fds < 0) {
        errno = ENOENT;
        return -1;
    }
    char number[16];
    std::snprintf(number, sizeof number, "%d", fd);
    // Entries in /proc/self/fd are links; without AT_SYMLINK_FOLLOW the entry itself would be
    // linked, not the opened file.
    const int linked = ::linkat(fds, number, dir, name.c_str(), AT_SYMLINK_FOLLOW);
    // ENOENT can also come from a missing target folder, so the refusal is remembered only once
    // the second way has succeeded with the same arguments.
    if (linked == 0 && tried)
        descriptorRefused.store(true, std::memory_order_relaxed);
    return linked;
}

// Answers for the /proc way alone, and opens the shared handle if this is its first use.
bool canLinkOpened() { return selfFds() >= 0; }

} // namespace Sys
