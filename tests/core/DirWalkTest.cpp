/*
 * Runs DirWalk over small temporary trees and checks what its callbacks receive, then checks how
 * MountTable reads mount information. A test sets the callbacks first and then calls walk, which
 * delivers everything before it returns. The action returned from onEntry decides whether a folder
 * is entered, while a folder that cannot be read goes to onError. A walk that runs to its end
 * returns true, even if folders were skipped, and a cancelled one returns false.
 */
#include "core/DirWalk.h"
#include "core/MountTable.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

TEST(DirWalk, VisitsEveryEntryWithoutFollowingLinks)
{
    TempDir dir;
    ::mkdir(dir.file("a").c_str(), 0755);
    ::mkdir(dir.file("a/b").c_str(), 0755);
    writeFile(dir.file("a/b/f.txt"), "12345");
    writeFile(dir.file("top.txt"), "1");
    ::symlink(dir.path().c_str(), dir.file("a/loop").c_str()); // would recurse forever if followed

    std::set<std::string> seen;
    std::vector<std::string> left;
    int64_t bytes = 0;
    DirWalk walk;
    walk.onEntry = [&](const DirWalk::Entry& e) {
        // Cuts off the root and the slash after it, leaving a path relative to the root.
        seen.insert(e.path.substr(dir.path().size() + 1));
        // Only regular files are added up, 5 + 1 = 6 bytes, so the size of the link does not
        // disturb the sum.
        if (S_ISREG(e.st.st_mode))
            bytes += e.st.st_size;
        return DirWalk::Action::Continue;
    };
    walk.onLeaveFolder = [&](const std::string& path) { left.push_back(path); };
    EXPECT_TRUE(walk.walk(dir.path()));
    EXPECT_EQ(seen, (std::set<std::string>{"a", "a/b", "a/b/f.txt", "a/loop", "top.txt"}));
    EXPECT_EQ(bytes, 6);
    // A folder is left after everything in it, so a/b comes before a. The root is not reported.
    EXPECT_EQ(left, (std::vector<std::string>{dir.file("a/b"), dir.file("a")}));
}

TEST(DirWalk, WithoutStatusEveryEntryKeepsItsTypeAndFoldersAreRead)
{
    TempDir dir;
    ::mkdir(dir.file("a").c_str(), 0755);
    writeFile(dir.file("a/f.txt"), "12345");
    ::symlink("a", dir.file("link").c_str());
    ::mkfifo(dir.file("pipe").c_str(), 0600);

    std::map<std::string, std::pair<mode_t, bool>> seen;
    DirWalk walk;
    // The walk may now take the type of an entry from the directory listing and save an lstat for
    // each one.
    walk.statEveryEntry = false;
    walk.onEntry = [&](const DirWalk::Entry& e) {
        seen[e.path.substr(dir.path().size() + 1)] = {e.st.st_mode & S_IFMT, e.hasStatus};
        if (e.hasStatus) {
            EXPECT_NE(e.st.st_nlink, 0u) << e.path; // a real lstat
        }
        return DirWalk::Action::Continue;
    };
    EXPECT_TRUE(walk.walk(dir.path()));
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen["a"], std::make_pair(mode_t(S_IFDIR), true)); // folders are always read
    // For entries other than folders only the type is checked. A file system may leave the type
    // out of its listings, and then an lstat is needed after all, so hasStatus can be either
    // value.
    EXPECT_EQ(seen["a/f.txt"].first, mode_t(S_IFREG));
    EXPECT_EQ(seen["link"].first, mode_t(S_IFLNK)); // never followed
    EXPECT_EQ(seen["pipe"].first, mode_t(S_IFIFO));
}

TEST(DirWalk, SkipStopAndCancel)
{
    TempDir dir;
    ::mkdir(dir.file("skip").c_str(), 0755);
    writeFile(dir.file("skip/inner"), "");
    int entries = 0;
    DirWalk walk;
    walk.onEntry = [&](const DirWalk::Entry&) {
        ++entries;
        // The folder is reported but not entered, so the file inside it is not counted and the
        // total stays at 1.
        return DirWalk::Action::Skip;
    };
    EXPECT_TRUE(walk.walk(dir.path()));
    EXPECT_EQ(entries, 1);

    // The token is cancelled before the walk begins, so the result does not depend on timing.
    walk.cancel = std::make_shared<CancelToken>();
    walk.cancel->cancel();
    EXPECT_FALSE(walk.walk(dir.path()));
}

TEST(DirWalk, UnreadableFolderIsReportedNotSkipped)
{
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    ::mkdir(dir.file("open").c_str(), 0755);
    ::mkdir(dir.file("closed").c_str(), 0700);
    writeFile(dir.file("closed/x"), "");
    const std::string root = dir.path();
    // Mode 0700 does not stop root, so the walk runs as a user whom the closed folder really shuts
    // out. The outcome comes back as a number, 0 for success.
    const int result = runAsNobody([&] {
        int errors = 0;
        bool sawClosed = false;
        DirWalk walk;
        walk.onEntry = [&](const DirWalk::Entry& e) {
            // The closed folder must arrive twice: as an entry, since its parent can be read, and
            // as an error once its own contents cannot.
            sawClosed = sawClosed || e.name == "closed";
            return DirWalk::Action::Continue;
        };
        walk.onError = [&](const std::string& path, int error) {
            if (path == root + "/closed" && error == EACCES)
                ++errors;
        };
        walk.walk(root);
        return (errors == 1 && sawClosed) ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
}

TEST(DirWalk, VirtualFileSystemTypes)
{
    for (const char* type : {"proc", "sysfs", "devtmpfs", "devpts", "cgroup2", "tracefs", "fusectl"})
        EXPECT_TRUE(DirWalk::isVirtualFileSystemType(type)) << type;
    // tmpfs lives in memory but holds ordinary files, and fuse.sshfs must not be mistaken for
    // fusectl, so names have to match as a whole. An unknown, empty type counts as real.
    for (const char* type : {"ext4", "tmpfs", "btrfs", "nfs", "fuse.sshfs", ""})
        EXPECT_FALSE(DirWalk::isVirtualFileSystemType(type)) << type;
    // /proc, when mounted, is recognised from the live mount table.
    struct stat st {};
    if (::stat("/proc/self", &st) == 0) {
        EXPECT_EQ(MountTable::typeOfDevice(st.st_dev), "proc");
    }
}

TEST(MountTableParse, FieldsAndEscapes)
{
    // The first line has an optional field, shared:5, before the lone dash and the second has
    // none, so the type must be looked up after the dash and not at a fixed column. A space in a
    // mount point is written as the octal escape \040. The line without the expected fields is
    // dropped and does not spoil the others.
    const auto mounts = MountTable::parse(
        "22 1 0:21 / /proc rw,nosuid shared:5 - proc proc rw\n"
        "30 1 8:1 / /media/My\\040Disk rw - ext4 /dev/sda1 rw\n"
        "garbage line\n");
    ASSERT_EQ(mounts.size(), 2u);
    EXPECT_EQ(mounts[0].type, "proc");
    EXPECT_EQ(mounts[0].device, makedev(0, 21));
    EXPECT_EQ(mounts[1].mountPoint, "/media/My Disk");
    EXPECT_EQ(mounts[1].type, "ext4");
}

} // namespace
