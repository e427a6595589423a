#include "platform/Trash.h"

#include "platform/TrashFolder.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace Platform::Trash {

namespace {

std::string parentOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// The device of the path, or of the nearest folder above it that exists (a home
// trash not made yet lives on the volume of the folder that will hold it).
bool deviceOfNearest(std::string path, dev_t& device)
{
    struct stat st {};
    while (::stat(path.c_str(), &st) != 0) {
        if (path == "/")
            return false;
        path = parentOf(path);
    }
    device = st.st_dev;
    return true;
}

} // namespace

std::string mountPointOf(const std::string& folder)
{
    struct statx here {};
    if (::statx(AT_FDCWD, folder.c_str(), 0, STATX_BASIC_STATS, &here) != 0)
        return folder;
    std::string current = folder;
    while (current != "/") {
        // The mount-root attribute also marks a bind mount, whose device is the
        // same as the folder above it.
        if ((here.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (here.stx_attributes & STATX_ATTR_MOUNT_ROOT))
            break;
        const std::string up = parentOf(current);
        struct statx above {};
        if (::statx(AT_FDCWD, up.c_str(), 0, STATX_BASIC_STATS, &above) != 0 || above.stx_dev_major != here.stx_dev_major
            || above.stx_dev_minor != here.stx_dev_minor)
            break;
        current = up;
        here = above;
    }
    return current;
}

int moveAt(int parent, const std::string& name, const std::string& path, const Identity* expected, LeftInTrash* left)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos || path.empty()
        || path[0] != '/')
        return EINVAL;
    struct stat item {};
    if (::fstatat(parent, name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (expected && (item.st_dev != expected->dev || item.st_ino != expected->ino))
        return kReplaced;

    const std::string home = TrashFolder::homeFolder();
    dev_t homeDevice = 0;
    if (!home.empty() && deviceOfNearest(home, homeDevice) && homeDevice == item.st_dev)
        return TrashFolder(home).putAt(parent, name, path, item, left);

    // On another volume the item goes to that volume's trash, which records the
    // path from the mount point: the held folder's real path gives it.
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", parent);
    std::string folder(PATH_MAX, '\0');
    const ssize_t length = ::readlink(link, folder.data(), folder.size());
    if (length <= 0 || size_t(length) >= folder.size() || folder[0] != '/')
        return length < 0 ? errno : ENOENT;
    folder.resize(size_t(length));
    const std::string topdir = mountPointOf(folder);
    // The volume's top folder, its trash, and what the trash holds are reached
    // through descriptors from here on: a trash swapped for a link after its
    // check sends nothing to the link's target.
    const UniqueFd topFd(::open(topdir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat top {};
    if (!topFd || ::fstat(topFd.get(), &top) != 0)
        return errno;
    // A mount point itself cannot move into the trash of the volume it sits on.
    if (top.st_dev != item.st_dev)
        return EXDEV;
    const std::string exact = (folder == "/" ? std::string() : folder) + "/" + name;
    const std::string from = topdir == "/" ? std::string("/") : topdir + "/";
    if (exact.compare(0, from.size(), from) != 0)
        return EINVAL;
    std::string trash;
    UniqueFd held;
    if (const int error = TrashFolder::ofVolume(topFd.get(), topdir, trash, held))
        return error;
    return TrashFolder(std::move(held), trash, topdir).putAt(parent, name, exact.substr(from.size()), item, left);
}

int move(const std::string& given)
{
    std::string path = given;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.size() < 2 || path[0] != '/')
        return EINVAL;
    const std::string name = path.substr(path.rfind('/') + 1);
    if (name == "." || name == "..")
        return EINVAL;
    const int parent = ::open(parentOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return errno;
    const int result = moveAt(parent, name, path);
    ::close(parent);
    return result;
}

} // namespace Platform::Trash
