/*
 * Puts items into one trash folder, which keeps the items in "files" and a record of where each
 * came from in "info". The folder is known either by its path, and is then made and opened at each
 * put, or by a descriptor that is already held. `put` splits a path and hands over to `putAt`,
 * which writes the information file first, because creating it reserves the name, and renames the
 * item in afterwards. Errors come back as errno values, beside the negative codes of Trash.
 */
#include "platform/TrashFolder.h"

#include "platform/RenameNoReplace.h"
#include "platform/Trash.h"
#include "platform/UniqueFd.h"
#include "platform/Utf8Prefix.h"

#include <QByteArray>
#include <QDateTime>
#include <cerrno>
#include <cstdint>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Platform {

namespace {

// Makes the folder and any missing folder above it (0700). 0, or the errno.
int makePath(const std::string& path)
{
    // The search starts after the leading slash, so "/a/b" makes "/a" and then "/a/b"; the last
    // round has no slash left and takes the whole path.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            const int error = errno;
            // An existing folder can also fail with another error, such as a read-only file
            // system, so only a part that is not a folder ends the work.
            struct stat there {};
            if (::stat(part.c_str(), &there) != 0 || !S_ISDIR(there.st_mode))
                return error;
        }
        if (slash == std::string::npos)
            break;
    }
    // EEXIST is also what a plain file under the name gives, so the result is checked once more.
    struct stat made {};
    if (::stat(path.c_str(), &made) != 0)
        return errno;
    return S_ISDIR(made.st_mode) ? 0 : ENOTDIR;
}

constexpr char kInfoSuffix[] = ".trashinfo";

bool isAbsolute(const char* path)
{
    return path && path[0] == '/';
}

int writeAll(int fd, const QByteArray& data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes nothing counts as an error, or the loop could go on forever.
        if (n <= 0)
            return n < 0 ? errno : EIO;
        done += n;
    }
    return 0;
}

} // namespace

TrashFolder::TrashFolder(std::string folder, std::string topdir) : folder_(std::move(folder)), topdir_(std::move(topdir))
{
}

// Takes over the descriptor, so each put works in this very folder even if the path comes to name
// another one.
TrashFolder::TrashFolder(UniqueFd held, std::string folder, std::string topdir)
    : folder_(std::move(folder)), topdir_(std::move(topdir)), held_(std::move(held))
{
}

// The descriptor returned is only lent: it belongs to `held_` or to `opened`, which the caller has
// to keep alive while using it. Negative with errno set on failure.
int TrashFolder::open(UniqueFd& opened) const
{
    if (held_)
        return held_.get();
    if (const int e = makePath(folder_)) {
        errno = e;
        return -1;
    }
    opened.reset(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return opened.get();
}

std::string TrashFolder::homeFolder()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    if (isAbsolute(data))
        return std::string(data) + "/Trash";
    const char* home = std::getenv("HOME");
    std::string base = isAbsolute(home) ? home : "";
    if (base.empty())
        if (const passwd* pw = ::getpwuid(::getuid()); pw && isAbsolute(pw->pw_dir))
            base = pw->pw_dir;
    // A trash path that is not absolute would put the item under the working
    // folder while reporting it trashed: without a home there is no home trash.
    if (base.empty())
        return {};
    // "/home/u/" gives "/home/u/.local/share/Trash", and "/" gives "/.local/share/Trash".
    if (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return (base == "/" ? std::string() : base) + "/.local/share/Trash";
}

int TrashFolder::ofVolume(const std::string& topdir, std::string& folder)
{
    const UniqueFd top(::open(topdir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!top)
        return errno;
    UniqueFd held;
    return ofVolume(top.get(), topdir, folder, held);
}

int TrashFolder::ofVolume(int top, const std::string& topdir, std::string& folder, UniqueFd& held)
{
    const uid_t uid = ::getuid();
    const std::string user = std::to_string(uid);
    // For the root the prefix is empty, so that the folder reads "/.Trash-1000" and not
    // "//.Trash-1000".
    const std::string prefix = topdir == "/" ? std::string() : topdir;
    const auto openFolder = [](int parent, const std::string& name) {
        return UniqueFd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    };
    // A shared trash must be a real sticky folder: otherwise any user could
    // replace or read another's trash there.
    struct stat st {};
    // Whatever fails with the shared trash, a link under its name included, leads on to the user's
    // own folder below instead of ending in an error.
    if (const UniqueFd shared = openFolder(top, ".Trash");
        shared && ::fstat(shared.get(), &st) == 0 && (st.st_mode & S_ISVTX)) {
        // A folder that is already there will do, since its owner is checked after it is opened.
        if (::mkdirat(shared.get(), user.c_str(), 0700) == 0 || errno == EEXIST) {
            UniqueFd mine = openFolder(shared.get(), user);
            if (mine && ::fstat(mine.get(), &st) == 0 && st.st_uid == uid) {
                folder = prefix + "/.Trash/" + user;
                held = std::move(mine);
                return 0;
            }
        }
    }
    const std::string own = ".Trash-" + user;
    if (::mkdirat(top, own.c_str(), 0700) != 0 && errno != EEXIST)
        return errno;
    UniqueFd mine = openFolder(top, own);
    if (!mine)
        return errno == ELOOP ? ENOTDIR : errno; // a link is no trash
    if (::fstat(mine.get(), &st) != 0)
        return errno;
    if (st.st_uid != uid)
        return EPERM;
    folder = prefix + "/" + own;
    held = std::move(mine);
    return 0;
}

std::string TrashFolder::trashName(const std::string& name, uint64_t n)
{
    // The suffix is left room for, as the information file carries the same name plus
    // ".trashinfo": 255 - 10 = 245 bytes, the ending zero in sizeof not counted.
    const size_t room = NAME_MAX - (sizeof kInfoSuffix - 1);
    const size_t dot = name.rfind('.');
    // A leading or a final dot starts no extension: ".bashrc" becomes ".bashrc (2)", while "a.txt"
    // becomes "a (2).txt".
    const bool extension = dot != std::string::npos && dot > 0 && dot + 1 < name.size();
    std::string base = extension ? name.substr(0, dot) : name;
    std::string tail = n == 1 ? std::string() : " (" + std::to_string(n) + ")";
    if (extension)
        tail += name.substr(dot);
    if (tail.size() >= room) {
        // An extension this long cannot be kept: the whole name is shortened.
        base = name;
        tail = n == 1 ? std::string() : " (" + std::to_string(n) + ")";
    }
    // Only the base gives way to the limit: with a tail of " (2).txt", 8 bytes, it may hold 237.
    return utf8Prefix(base, room - tail.size()) + tail;
}

int TrashFolder::put(const std::string& path) const
{
    if (path.size() < 2 || path[0] != '/' || path.back() == '/')
        return EINVAL;
    const size_t slash = path.rfind('/');
    const std::string name = path.substr(slash + 1);
    const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    std::string recorded = path;
    // A volume's trash records paths from its top folder, so that they hold wherever it is
    // mounted: "/mnt/x/a/b" under "/mnt/x" is recorded as "a/b". The home trash records the full
    // path.
    if (!topdir_.empty()) {
        const std::string top = topdir_ == "/" ? std::string("/") : topdir_ + "/";
        if (path.compare(0, top.size(), top) != 0)
            return EINVAL;
        recorded = path.substr(top.size());
    }
    const int parent = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return errno;
    struct stat item {};
    int result = ::fstatat(parent, name.c_str(), &item, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    if (result == 0)
        result = putAt(parent, name, recorded, item);
    ::close(parent);
    return result;
}

int TrashFolder::putAt(int parent, const std::string& name, const std::string& recorded, const struct stat& item,
                       Trash::LeftInTrash* left) const
{
    if (folder_.empty() || folder_[0] != '/' || recorded.empty() || name.empty() || name == "." || name == ".."
        || name.find('/') != std::string::npos)
        return EINVAL;
    UniqueFd opened;
    const int trash = open(opened);
    if (trash < 0)
        return errno;
    if (Trash::trashChecked)
        Trash::trashChecked(folder_);

    // The trash, "files" and "info" are held open from here on: every name
    // inside them is made, moved and removed relative to them, never through
    // the path again.
    UniqueFd files;
    UniqueFd info;
    // O_NOFOLLOW makes the opening fail when either name is a link.
    for (auto [part, held] : {std::pair{"files", &files}, std::pair{"info", &info}}) {
        if (::mkdirat(trash, part, 0700) != 0 && errno != EEXIST)
            return errno;
        held->reset(::openat(trash, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!held->valid())
            return errno;
    }
    struct stat into {};
    if (::fstat(files.get(), &into) != 0)
        return errno;
    // A rename cannot cross file systems; finding out here means no information file has to be
    // taken back.
    if (item.st_dev != into.st_dev)
        return EXDEV;

    const QByteArray original(recorded.data(), qsizetype(recorded.size()));
    // Encoding all but the slashes keeps the path on one line even when a name holds a line feed:
    // "a b/c" is written "a%20b/c".
    const QByteArray text = "[Trash Info]\nPath=" + original.toPercentEncoding("/") + "\nDeletionDate="
                            + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1()
                            + "\n";
    const std::string shown = recorded[0] == '/' ? recorded : topdir_ + "/" + recorded;
    for (uint64_t n = 1; n < 10000; ++n) {
        const std::string inTrash = trashName(name, n);
        const std::string infoName = inTrash + kInfoSuffix;
        // O_EXCL lets just one process create this name, so two that trash items of the same name
        // at once end up with different numbers.
        const int fd = ::openat(info.get(), infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        const int written = writeAll(fd, text);
        // Closing can report a write error that the writes did not, so it counts as much as they
        // do before the item is moved.
        const int closed = ::close(fd) == 0 ? 0 : errno;
        if (written || closed) {
            ::unlinkat(info.get(), infoName.c_str(), 0);
            return written ? written : closed;
        }
        if (Trash::beforeRename)
            Trash::beforeRename(shown);
        // "files" can still hold an entry without an information file; the rename then gives
        // EEXIST and the next number is tried.
        if (renameNoReplace(parent, name, files.get(), inTrash) == 0) {
            if (Trash::afterRename)
                Trash::afterRename(shown);
            // Another item put under the name since it was checked goes back;
            // where it cannot, it stays in the trash with its information file,
            // and the caller is told where.
            struct stat moved {};
            // A rename within a file system keeps device and inode, so a difference means that
            // another item was moved.
            if (::fstatat(files.get(), inTrash.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0
                && (moved.st_dev != item.st_dev || moved.st_ino != item.st_ino)) {
                if (renameNoReplace(files.get(), inTrash, parent, name) == 0) {
                    ::unlinkat(info.get(), infoName.c_str(), 0);
                    return Trash::kReplaced;
                }
                // errno is still that of the failed move back, as nothing has been called since.
                if (left)
                    *left = {errno, folder_ + "/files/" + inTrash};
                return Trash::kReplacedLeftInTrash;
            }
            return 0;
        }
        // Saved first, because unlinkat can change errno.
        const int error = errno;
        ::unlinkat(info.get(), infoName.c_str(), 0);
        if (error != EEXIST)
            return error;
    }
    // All 9999 names were taken; the item is still in its place.
    return EEXIST;
}

} // namespace Platform
