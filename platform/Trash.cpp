#include "platform/Trash.h"

#include "platform/TrashFolder.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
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
    struct stat item {};
    if (::lstat(path.c_str(), &item) != 0)
        return errno;

    const std::string home = TrashFolder::homeFolder();
    dev_t homeDevice = 0;
    if (!home.empty() && deviceOfNearest(home, homeDevice) && homeDevice == item.st_dev)
        return TrashFolder(home).put(path);

    // On another volume the item goes to that volume's trash, which records the
    // path from the mount point: the parent's real path (links resolved) gives it.
    char* real = ::realpath(parentOf(path).c_str(), nullptr);
    if (!real)
        return errno;
    const std::string folder = real;
    std::free(real);
    const std::string exact = (folder == "/" ? std::string() : folder) + "/" + name;
    const std::string topdir = mountPointOf(folder);
    struct stat top {};
    if (::stat(topdir.c_str(), &top) != 0)
        return errno;
    // A mount point itself cannot move into the trash of the volume it sits on.
    if (top.st_dev != item.st_dev)
        return EXDEV;
    std::string trash;
    if (const int error = TrashFolder::ofVolume(topdir, trash))
        return error;
    return TrashFolder(trash, topdir).put(exact);
}

} // namespace Platform::Trash
