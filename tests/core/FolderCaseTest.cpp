/*
 * Checks how a folder is judged to ignore case in names, first from a table of filesystem magic
 * numbers and inode flags, then on real open folders.
 */
#include "core/FolderCase.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

TEST(FolderCase, VolumesMadeForOtherSystemsAndCasefoldFoldersFold)
{
    struct Case {
        const char* what;
        unsigned long magic;
        unsigned flags;
        bool folds;
    };
    // On ext4 and tmpfs the folder's casefold flag decides, and other flags change nothing; the
    // FAT and NTFS kinds fold with no flag set.
    const std::vector<Case> cases = {
        {"ext4", 0xef53, 0, false},
        {"ext4 casefold folder", 0xef53, FS_CASEFOLD_FL, true},
        {"ext4 other flags", 0xef53, FS_NOATIME_FL | FS_EXTENT_FL, false},
        {"btrfs", 0x9123683e, 0, false},
        {"xfs", 0x58465342, 0, false},
        {"tmpfs", 0x01021994, 0, false},
        {"tmpfs casefold folder", 0x01021994, FS_CASEFOLD_FL, true},
        {"vfat", 0x4d44, 0, true},
        {"exfat", 0x2011bab0, 0, true},
        {"ntfs", 0x5346544e, 0, true},
        {"ntfs3", 0x7366746e, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FolderCase::folds(c.magic, c.flags), c.folds) << c.what;
}

TEST(FolderCase, ReadFromAnOpenFolder)
{
    TempDir dir;
    for (const std::string& folder : {dir.path(), std::string("/dev/shm")}) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << folder;
        EXPECT_FALSE(FolderCase::foldsAt(fd)) << folder;
        ::close(fd);
    }
    // An invalid descriptor answers false, like a folder that tells case apart, instead of
    // failing.
    EXPECT_FALSE(FolderCase::foldsAt(-1));
}

} // namespace
