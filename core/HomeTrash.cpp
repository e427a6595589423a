/*
 * Trashing runs in a fixed order: the Trash folders are made, the volumes compared, the
 * information file written and closed, and the item renamed last. A name already taken in either
 * "info" or "files" sends the loop on to the next candidate. Each failure after the information
 * file is created removes it again, so no record stays behind for an item that did not move.
 */
#include "core/HomeTrash.h"

#include "core/Sys.h"

#include <QByteArray>
#include <QDateTime>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int makeFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST)
        return 0;
    return errno;
}

} // namespace

std::string HomeTrash::folder()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/')
        return Sys::join(data, "Trash");
    const char* home = std::getenv("HOME");
    std::string base = home && home[0] ? home : "";
    if (base.empty())
        if (const passwd* pw = ::getpwuid(::getuid()))
            base = pw->pw_dir;
    return base + "/.local/share/Trash";
}

int HomeTrash::move(const std::string& path)
{
    const std::string trash = folder();
    const std::string parentOfTrash = Sys::parent(trash);
    if (int e = makeFolder(parentOfTrash); e && e != EEXIST)
        return e;
    // The empty part comes first because mkdir makes one level only: the Trash itself must exist
    // before its subfolders.
    for (const char* part : {"", "/files", "/info"})
        if (int e = makeFolder(trash + part))
            return e;
    struct stat item {};
    struct stat files {};
    // lstat judges a symbolic link by its own volume, not its target's, as the rename moves the
    // link itself.
    if (::lstat(path.c_str(), &item) != 0)
        return errno;
    if (::stat((trash + "/files").c_str(), &files) != 0)
        return errno;
    if (item.st_dev != files.st_dev)
        return EXDEV;

    // Encoding works byte by byte and keeps slashes: "/a b" becomes "/a%20b", and a newline
    // becomes %0A, so a name cannot add a line to the file.
    const QByteArray original(path.data(), qsizetype(path.size()));
    const QByteArray info = "[Trash Info]\nPath=" + original.toPercentEncoding("/") + "\nDeletionDate="
                            + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1()
                            + "\n";
    const std::string name = Sys::lastComponent(path);
    for (uint64_t n = 1; n < 10000; ++n) {
        const std::string candidate = Sys::lastComponent(Sys::uniqueCandidate("", name, false, n));
        const std::string infoPath = trash + "/info/" + candidate + ".trashinfo";
        const int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        const bool written = ::write(fd, info.constData(), size_t(info.size())) == info.size();
        const bool closed = ::close(fd) == 0;
        if (!written || !closed) {
            ::unlink(infoPath.c_str());
            return EIO;
        }
        const std::string target = trash + "/files/" + candidate;
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        // Saved before unlink, which may overwrite errno.
        const int error = errno;
        ::unlink(infoPath.c_str());
        if (error != EEXIST)
            return error;
    }
    return EEXIST;
}
