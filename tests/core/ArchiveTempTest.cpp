#include "ArchiveFixture.h"
#include "core/ArchiveTemp.h"
#include "core/Archives.h"
#include "support/ScopedState.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

mode_t modeOf(const std::string& path)
{
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

bool ofdLock(int fd, short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Folders made by another process that has ended since.
std::vector<std::string> earlierRunFolders(int count)
{
    std::vector<std::string> out;
    const std::string command = std::string(ARCHIVE_TEMP_PROBE) + " make " + std::to_string(count);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string path(line);
        while (!path.empty() && path.back() == '\n')
            path.pop_back();
        out.push_back(path);
    }
    ::pclose(pipe);
    return out;
}

// The clean-up of an instance that starts now.
void startingInstanceCleans()
{
    ASSERT_EQ(std::system((std::string(ARCHIVE_TEMP_PROBE) + " clean").c_str()), 0);
}

} // namespace

TEST(ArchiveTemp, NewFoldersArePrivateAndCleanedAway)
{
    Scratch s;
    ScopedEnv here("TMPDIR", s.path()); // the private temporary root in the scratch folder
    // Made by an earlier run that has ended.
    const std::vector<std::string> made = earlierRunFolders(2);
    ASSERT_EQ(made.size(), 2u);
    const std::string a = made[0];
    const std::string b = made[1];
    EXPECT_NE(a, b);
    const std::string root = s / ("tarvelo-" + std::to_string(::getuid()) + "/Tarvelo-archives");
    for (const std::string& folder : {a, b}) {
        EXPECT_EQ(folder.rfind(root + "/", 0), 0u) << folder;
        EXPECT_EQ(folder.size(), root.size() + 1 + 36) << "named by a UUID";
        EXPECT_EQ(modeOf(folder), 0700u);
    }
    EXPECT_EQ(modeOf(root), 0700u);
    writeFile(a + "/opened.txt", "x");

    Archives::cleanTemp();
    EXPECT_FALSE(exists(a));
    EXPECT_FALSE(exists(b));
    Archives::cleanTemp(); // nothing left: does nothing
    EXPECT_FALSE(exists(a));

    // This instance's own folders are live (a queued copy may read them): they stay.
    const std::string mine = Archives::newTempDir();
    EXPECT_EQ(modeOf(mine), 0700u);
    Archives::cleanTemp();
    EXPECT_TRUE(exists(mine));
}

TEST(ArchiveTemp, ARootThatIsALinkIsRemovedNotFollowed)
{
    Scratch s;
    ScopedEnv here("TMPDIR", s.path()); // the private temporary root in the scratch folder
    const std::string privateRoot = s / ("tarvelo-" + std::to_string(::getuid()));
    ASSERT_EQ(::mkdir(privateRoot.c_str(), 0700), 0);
    const std::string victim = s / "victim";
    ::mkdir(victim.c_str(), 0755);
    ::mkdir((victim + "/F").c_str(), 0755);
    writeFile(victim + "/F/keep.txt", "precious");
    ASSERT_EQ(::symlink(victim.c_str(), (privateRoot + "/Tarvelo-archives").c_str()), 0);

    Archives::cleanTemp();
    EXPECT_EQ(readFile(victim + "/F/keep.txt"), "precious");
    const std::string made = Archives::newTempDir();
    EXPECT_EQ(made.rfind(privateRoot + "/Tarvelo-archives/", 0), 0u);
    EXPECT_FALSE(exists(victim + "/" + made.substr(made.rfind('/') + 1)));
    struct stat st {};
    ASSERT_EQ(::lstat((privateRoot + "/Tarvelo-archives").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(ArchiveTemp, FoldersOfAnotherRunningInstanceStay)
{
    Scratch s;
    ScopedEnv here("TMPDIR", s.path()); // the private temporary root in the scratch folder
    const std::vector<std::string> made = earlierRunFolders(1);
    ASSERT_EQ(made.size(), 1u);
    const std::string& earlier = made[0];
    const std::string root = ArchiveTemp::root();
    // Another instance, of this version (open file description lock) or an earlier
    // one (flock): its own open of the lock file, holding the shared lock.
    for (const bool ofd : {true, false}) {
        const int other = ::open((root + "/" + ArchiveTemp::lockName).c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(other, 0);
        if (ofd)
            ASSERT_TRUE(ofdLock(other, F_RDLCK));
        else
            ASSERT_EQ(::flock(other, LOCK_SH), 0);
        startingInstanceCleans();
        EXPECT_TRUE(exists(earlier)) << ofd;
        ::close(other);
    }
    // Once the other instance has ended, the next start cleans up.
    startingInstanceCleans();
    EXPECT_FALSE(exists(earlier));
}

TEST(ArchiveTemp, AFailedCleanUpKeepsThisInstancesLock)
{
    Scratch s;
    ScopedEnv here("TMPDIR", s.path()); // the private temporary root in the scratch folder
    const std::string mine = Archives::newTempDir(); // this instance now holds its shared lock
    const std::string lock = ArchiveTemp::root() + "/" + ArchiveTemp::lockName;
    // A second instance runs while this one tries to clean up...
    const int second = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(second, 0);
    ASSERT_TRUE(ofdLock(second, F_RDLCK));
    ASSERT_EQ(::flock(second, LOCK_SH), 0);
    Archives::cleanTemp();
    ::close(second);
    // ...then ends. A third instance starting now must not get the root alone.
    const int third = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(third, 0);
    EXPECT_FALSE(ofdLock(third, F_WRLCK));
    EXPECT_NE(::flock(third, LOCK_EX | LOCK_NB), 0);
    ::close(third);
    EXPECT_TRUE(exists(mine));
}
