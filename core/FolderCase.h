#pragma once

#include <string>

// Whether a folder's file system takes two names that differ only in letter
// case for one and the same entry. Linux file systems keep case apart (ext4,
// btrfs, xfs, tmpfs); the exceptions are the volumes made for other systems
// (FAT, exFAT, NTFS) and folders given the casefold attribute (ext4, f2fs,
// tmpfs), so the answer belongs to each folder, not to the machine.
namespace FolderCase {

// The rule from the file system's magic number (statfs f_type) and the
// folder's inode flags (FS_IOC_GETFLAGS).
bool folds(unsigned long fsMagic, unsigned inodeFlags);

// The rule of an open folder. A folder whose file system cannot be read keeps
// case apart, as Linux does by default.
bool foldsAt(int dirFd);

} // namespace FolderCase
