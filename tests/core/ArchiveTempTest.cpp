#include "ArchiveFixture.h"
#include "core/ArchiveTemp.h"
#include "core/Archives.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Points the private temporary root into a scratch folder for one test.
class TempRootHere {
public:
    explicit TempRootHere(const std::string& folder)
    {
        const char* old = std::getenv("TMPDIR");
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TempRootHere()
    {
        if (had_)
            ::setenv("TMPDIR", old_.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

private:
    bool had_ = false;
    std::string old_;
};

mode_t modeOf(const std::string& path)
{
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

} // namespace

TEST(ArchiveTemp, NewFoldersArePrivateAndCleanedAway)
{
    Scratch s;
    TempRootHere here(s.path());
    const std::string a = Archives::newTempDir();
    const std::string b = Archives::newTempDir();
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
}

TEST(ArchiveTemp, ARootThatIsALinkIsRemovedNotFollowed)
{
    Scratch s;
    TempRootHere here(s.path());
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
    TempRootHere here(s.path());
    const std::string mine = Archives::newTempDir();
    const std::string root = ArchiveTemp::root();
    // Another instance: its own open of the lock file, holding the shared lock.
    const int other = ::open((root + "/" + ArchiveTemp::lockName).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_SH), 0);
    Archives::cleanTemp();
    EXPECT_TRUE(exists(mine));
    ::close(other);
    Archives::cleanTemp();
    EXPECT_FALSE(exists(mine));
}
