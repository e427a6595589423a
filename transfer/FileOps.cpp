#include "transfer/FileOps.h"

#include "core/Sys.h"
#include "platform/RenameNoReplace.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace FileOps {

namespace {

std::atomic<bool> hookInstalled{false};
std::mutex hookMutex;
Hook& hookSlot()
{
    static Hook hook;
    return hook;
}

// The injected errno for this call, 0 when it may happen. The fast path costs one
// atomic load, so the seam stays in release builds without slowing copies.
int injected(Call call, const std::string& path, int64_t block = -1)
{
    if (!hookInstalled.load(std::memory_order_acquire))
        return 0;
    Hook hook;
    {
        std::lock_guard guard(hookMutex);
        hook = hookSlot();
    }
    return hook ? hook(call, path, block) : 0;
}

template <class Fn>
auto retryOnInterrupt(Fn fn)
{
    for (;;) {
        auto result = fn();
        if (result >= 0 || errno != EINTR)
            return result;
    }
}

// Copies every extended attribute `list` and `get` read from the source onto
// `dstFd`. A value the destination refuses (a file system without them, a name
// space it does not know) is left out: it is not an error of the copy.
template <class List, class Get>
void copyAttributes(List list, Get get, int dstFd)
{
    ssize_t listSize = list(nullptr, 0);
    if (listSize <= 0)
        return;
    std::vector<char> names(size_t(listSize) + 1);
    listSize = list(names.data(), names.size());
    std::vector<char> value;
    for (ssize_t at = 0; listSize > 0 && at < listSize;) {
        const char* name = names.data() + at;
        const size_t nameLength = strnlen(name, size_t(listSize - at));
        at += ssize_t(nameLength) + 1;
        const ssize_t valueSize = get(name, nullptr, 0);
        if (valueSize < 0)
            continue;
        value.resize(size_t(valueSize) + 1);
        const ssize_t got = get(name, value.data(), value.size());
        if (got >= 0)
            ::fsetxattr(dstFd, name, value.data(), size_t(got), 0);
    }
}

} // namespace

const char* callName(Call call)
{
    switch (call) {
    case Call::openSource: return "openSource";
    case Call::openPart: return "openPart";
    case Call::clone: return "clone";
    case Call::copyRange: return "copyRange";
    case Call::read: return "read";
    case Call::write: return "write";
    case Call::fsync: return "fsync";
    case Call::rename: return "rename";
    case Call::unlink: return "unlink";
    case Call::symlink: return "symlink";
    case Call::readlink: return "readlink";
    case Call::mkdir: return "mkdir";
    case Call::metadata: return "metadata";
    case Call::syncfs: return "syncfs";
    case Call::chmod: return "chmod";
    case Call::openUnnamed: return "openUnnamed";
    case Call::link: return "link";
    }
    return "?";
}

void setHook(Hook hook)
{
    std::lock_guard guard(hookMutex);
    hookInstalled.store(bool(hook), std::memory_order_release);
    hookSlot() = std::move(hook);
}

int openSource(int dir, const std::string& name, const std::string& path, struct stat& st)
{
    if (int e = injected(Call::openSource, path)) {
        errno = e;
        return -1;
    }
    // The type is read first, which opens nothing: a FIFO, socket, device or
    // folder under the name is refused without being opened.
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISLNK(st.st_mode) ? ELOOP : 0; // as an open without following links says
        return S_ISLNK(st.st_mode) ? -1 : kNotRegular;
    }
    // Opened once, by name, without blocking: whatever was put under the name
    // since that look is kept only when it is that very file. No terminal
    // becomes ours.
    const int fd = retryOnInterrupt(
        [&] { return ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
    if (fd < 0)
        return -1;
    struct stat now {};
    if (::fstat(fd, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino || !S_ISREG(now.st_mode)) {
        ::close(fd);
        errno = 0;
        return kNotRegular;
    }
    ::fcntl(fd, F_SETFL, 0); // reads of the file block as usual
    st = now;
    return fd;
}

int openPart(int dir, const std::string& name, const std::string& path, mode_t mode)
{
    if (int e = injected(Call::openPart, path)) {
        errno = e;
        return -1;
    }
    return retryOnInterrupt(
        [&] { return ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode); });
}

int openUnnamed(int dir, const std::string& path, mode_t mode)
{
    if (int e = injected(Call::openUnnamed, path)) {
        errno = e;
        return -1;
    }
    return retryOnInterrupt([&] { return ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode); });
}

bool unnamedUnsupported(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS;
}

int link(int fd, int dir, const std::string& name, const std::string& path)
{
    if (int e = injected(Call::link, path)) {
        errno = e;
        return -1;
    }
    return retryOnInterrupt([&] { return Sys::linkOpened(fd, dir, name); });
}

int clone(int dstFd, int srcFd, const std::string& path)
{
    if (int e = injected(Call::clone, path)) {
        errno = e;
        return -1;
    }
    return ::ioctl(dstFd, FICLONE, srcFd);
}

ssize_t copyRange(int srcFd, int dstFd, size_t length, const std::string& path, int64_t block)
{
    if (int e = injected(Call::copyRange, path, block)) {
        errno = e;
        return -1;
    }
    return retryOnInterrupt([&] { return ::copy_file_range(srcFd, nullptr, dstFd, nullptr, length, 0); });
}

ssize_t read(int fd, void* buffer, size_t length, const std::string& path, int64_t block)
{
    if (int e = injected(Call::read, path, block)) {
        errno = e;
        return -1;
    }
    return retryOnInterrupt([&] { return ::read(fd, buffer, length); });
}

ssize_t write(int fd, const void* buffer, size_t length, const std::string& path, int64_t block)
{
    if (int e = injected(Call::write, path, block)) {
        if (e == kZeroWrite)
            return 0;
        errno = e;
        return -1;
    }
    return ::write(fd, buffer, length);
}

int fsync(int fd, const std::string& path)
{
    if (int e = injected(Call::fsync, path)) {
        errno = e;
        return -1;
    }
    return retryOnInterrupt([&] { return ::fsync(fd); });
}

int syncfs(int fd, const std::string& path)
{
    if (int e = injected(Call::syncfs, path)) {
        errno = e;
        return -1;
    }
    return retryOnInterrupt([&] { return ::syncfs(fd); });
}

int finishFolder(int dir, const std::string& name, const std::string& path, mode_t mode, const timespec& mtime,
                 int source)
{
    if (int e = injected(Call::chmod, path)) {
        errno = e;
        return -1;
    }
    // The folder was made by this run with its owner's full rights, so it opens;
    // O_NOFOLLOW: a link put in its place is never changed instead.
    const int fd = retryOnInterrupt(
        [&] { return ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
    if (fd < 0)
        return -1;
    // The attributes first (a default access list among them, for the files made
    // in the copy later), read through the source's descriptor: /proc/self/fd
    // leads to the very folder, also one that may be crossed but not listed.
    if (source >= 0) {
        const std::string held = "/proc/self/fd/" + std::to_string(source);
        copyAttributes([&](char* list, size_t size) { return ::listxattr(held.c_str(), list, size); },
                       [&](const char* attribute, void* value, size_t size) {
                           return ::getxattr(held.c_str(), attribute, value, size);
                       },
                       fd);
    }
    const timespec times[2] = {{0, UTIME_OMIT}, mtime};
    const int result = ::fchmod(fd, mode) == 0 && ::futimens(fd, times) == 0 ? 0 : -1;
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return result;
}

int rename(int fromDir, const std::string& from, int toDir, const std::string& to, const std::string& toPath)
{
    if (int e = injected(Call::rename, toPath)) {
        errno = e;
        return -1;
    }
    return ::renameat(fromDir, from.c_str(), toDir, to.c_str());
}

int renameNoReplace(int fromDir, const std::string& from, int toDir, const std::string& to, const std::string& toPath)
{
    // An injected EINVAL stands for a file system that does not know the flag.
    if (int e = injected(Call::rename, toPath); e == EINVAL) {
        return Platform::renameAfterCheck(fromDir, from, toDir, to);
    } else if (e != 0) {
        errno = e;
        return -1;
    }
    return Platform::renameNoReplace(fromDir, from, toDir, to);
}

int renameNoReplace(const std::string& from, const std::string& to)
{
    return renameNoReplace(AT_FDCWD, from, AT_FDCWD, to, to);
}

int unlink(int dir, const std::string& name, const std::string& path)
{
    if (int e = injected(Call::unlink, path)) {
        errno = e;
        return -1;
    }
    return ::unlinkat(dir, name.c_str(), 0);
}

int symlink(const std::string& target, int dir, const std::string& name, const std::string& path)
{
    if (int e = injected(Call::symlink, path)) {
        errno = e;
        return -1;
    }
    return ::symlinkat(target.c_str(), dir, name.c_str());
}

int mkdir(int dir, const std::string& name, const std::string& path, mode_t mode)
{
    if (int e = injected(Call::mkdir, path)) {
        errno = e;
        return -1;
    }
    return ::mkdirat(dir, name.c_str(), mode);
}

bool readlink(int dir, const std::string& name, const std::string& path, std::string& target)
{
    if (int e = injected(Call::readlink, path)) {
        errno = e;
        return false;
    }
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    // The status gives the target's length; some file systems report 0, and the
    // link may change meanwhile, so grow until the whole text fits.
    size_t capacity = st.st_size > 0 ? size_t(st.st_size) + 1 : 256;
    for (;;) {
        std::vector<char> buffer(capacity);
        const ssize_t n = ::readlinkat(dir, name.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            return false;
        if (size_t(n) < buffer.size()) {
            target.assign(buffer.data(), size_t(n));
            return true;
        }
        capacity *= 2;
    }
}

bool readlink(const std::string& path, std::string& target) { return readlink(AT_FDCWD, path, path, target); }

bool copyMetadata(int srcFd, const struct stat& st, int dstFd, const struct stat& dstStatus, const std::string& path)
{
    if (int e = injected(Call::metadata, path)) {
        errno = e;
        return false;
    }
    mode_t mode = st.st_mode & 07777;
    const bool sameOwner = dstStatus.st_uid == st.st_uid && dstStatus.st_gid == st.st_gid;
    if (!sameOwner && ::fchown(dstFd, st.st_uid, st.st_gid) != 0) {
        // Another user's file copied by us: it becomes ours, and a setuid or setgid
        // bit must not be handed to a different owner.
        mode &= ~mode_t(S_ISUID | S_ISGID);
        [[maybe_unused]] int group = ::fchown(dstFd, uid_t(-1), st.st_gid);
    }
    if ((dstStatus.st_mode & 07777) != mode)
        ::fchmod(dstFd, mode);

    // Extended attributes, with the access control lists among them.
    copyAttributes([&](char* list, size_t size) { return ::flistxattr(srcFd, list, size); },
                   [&](const char* name, void* value, size_t size) { return ::fgetxattr(srcFd, name, value, size); },
                   dstFd);

    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(dstFd, times);
    return true;
}

} // namespace FileOps
