#include "core/FolderCase.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>

namespace FolderCase {

namespace {

// Magic numbers of the volumes that fold case whatever the folder.
constexpr unsigned long fatMagic = 0x4d44;        // vfat and msdos
constexpr unsigned long exfatMagic = 0x2011bab0;
constexpr unsigned long ntfsMagic = 0x5346544e;   // the read-only driver
constexpr unsigned long ntfs3Magic = 0x7366746e;  // the read-write driver

} // namespace

bool folds(unsigned long fsMagic, unsigned inodeFlags)
{
    if (inodeFlags & FS_CASEFOLD_FL) // the folder's names are looked up folded
        return true;
    switch (fsMagic) {
    case fatMagic:
    case exfatMagic:
    case ntfsMagic:
    case ntfs3Magic: return true;
    default: return false;
    }
}

bool foldsAt(int dirFd)
{
    struct statfs volume {};
    if (::fstatfs(dirFd, &volume) != 0)
        return false;
    // Not every file system answers the flags request; none of those folds per folder.
    int flags = 0;
    if (::ioctl(dirFd, FS_IOC_GETFLAGS, &flags) != 0)
        flags = 0;
    return folds(static_cast<unsigned long>(volume.f_type), static_cast<unsigned>(flags));
}

} // namespace FolderCase
