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
    lockFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lockFd < 0)
        throw SysError::fromErrno(errno);
    lockedPath = path;
    // Shared: every instance holds it for as long as it runs; a clean-up needs it alone.
    ::flock(lockFd, LOCK_SH);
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
        const int fd = holdLock(base);
        // Another running instance holds the lock too: its folders may be open
        // or queued for copying, so nothing is removed this time.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
            return;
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
        ::flock(fd, LOCK_SH);
    } catch (const SysError&) {
        // Clean-up is best effort: a root that cannot be made has nothing to clean.
    }
}
