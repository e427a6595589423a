#include "core/ArchiveTemp.h"

#include "core/SysError.h"
#include "platform/PrivateTemp.h"

#include <QUuid>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::mutex lockGuard;
int lockFd = -1;
std::string lockedPath;

int openLockFile(const std::string& path)
{
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool ofdLock(int fd, short type, bool wait)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    for (;;) {
        if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// Waits while another instance cleans up (it holds the lock alone for that long).
void lockShared(int fd)
{
    ofdLock(fd, F_RDLCK, true);
    while (::flock(fd, LOCK_SH) != 0 && errno == EINTR) {
    }
}

bool tryExclusive(int fd)
{
    return ofdLock(fd, F_WRLCK, false) && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

bool sameFile(int fd, const std::string& path)
{
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev
           && open.st_ino == named.st_ino;
}

} // namespace

std::string ArchiveTemp::root()
{
    const std::optional<std::string> base = PrivateTemp::root();
    if (!base)
        throw SysError::fromErrno(errno ? errno : EACCES);
    const std::string path = *base + "/" + folderName;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) {
            if ((st.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0)
                throw SysError::fromErrno(errno);
            return path;
        }
        // A link (or anything else) in its place goes; what a link points to stays.
        if (!PrivateTemp::removeTree(path))
            throw SysError::fromErrno(EEXIST);
    }
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        throw SysError::fromErrno(errno);
    if (!PrivateTemp::isPrivateFolder(path) && ::chmod(path.c_str(), 0700) != 0)
        throw SysError::fromErrno(errno);
    if (!PrivateTemp::isPrivateFolder(path))
        throw SysError::fromErrno(EACCES);
    return path;
}

int ArchiveTemp::holdLock(const std::string& root)
{
    const std::string path = root + "/" + lockName;
    std::lock_guard guard(lockGuard);
    if (lockFd >= 0 && lockedPath == path && sameFile(lockFd, path))
        return lockFd;
    if (lockFd >= 0)
        ::close(lockFd);
    lockFd = openLockFile(path);
    if (lockFd < 0)
        throw SysError::fromErrno(errno);
    lockedPath = path;
    // Shared, on a descriptor of its own that is never used for anything else:
    // every instance holds it for as long as it runs, and a clean-up needs the
    // lock alone. The flock lock is what earlier versions look for.
    lockShared(lockFd);
    return lockFd;
}

std::string ArchiveTemp::newFolder()
{
    const std::string base = root();
    holdLock(base);
    const std::string name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    const std::string path = base + "/" + name;
    if (::mkdir(path.c_str(), 0700) != 0)
        throw SysError::fromErrno(errno);
    if (::chmod(path.c_str(), 0700) != 0)
        throw SysError::fromErrno(errno);
    return path;
}

void ArchiveTemp::clean()
{
    try {
        const std::string base = root();
        {
            std::lock_guard guard(lockGuard);
            // The exclusive try goes through a descriptor of its own: the shared
            // lock of this instance, if it holds one, is never converted or lost.
            // Open file description locks conflict between two descriptors of
            // the same process as between two processes, so while this instance
            // holds its own lock its folders stay too.
            const int fd = openLockFile(base + "/" + lockName);
            if (fd < 0)
                return;
            if (tryExclusive(fd)) {
                std::vector<std::string> names;
                if (DIR* dir = ::opendir(base.c_str())) {
                    while (dirent* entry = ::readdir(dir)) {
                        const std::string name = entry->d_name;
                        if (name != "." && name != ".." && name != lockName)
                            names.push_back(name);
                    }
                    ::closedir(dir);
                }
                for (const std::string& name : names)
                    PrivateTemp::removeTree(base + "/" + name);
            }
            ::close(fd); // drops the exclusive locks, if taken
        }
        holdLock(base);
    } catch (const SysError&) {
        // Clean-up is best effort: a root that cannot be made has nothing to clean.
    }
}
