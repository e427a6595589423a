#include "app/LaunchArgs.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Fixture {
    QTemporaryDir tmp;
    std::string root = tmp.path().toStdString();
    std::string a = root + "/A";
    std::string b = root + "/B";
    std::string file = root + "/file.txt";
    std::string link = root + "/linkToA";
    Fixture()
    {
        ::mkdir(a.c_str(), 0755);
        ::mkdir(b.c_str(), 0755);
        std::ofstream(file) << "x";
        [[maybe_unused]] int r = ::symlink(a.c_str(), link.c_str());
    }
};

} // namespace

TEST(LaunchArgs, SelfTestSwitchMustMatchExactly)
{
    struct Case {
        std::vector<std::string> args;
        bool expected;
    } cases[] = {
        {{"tarvelo", "--selftest"}, true},
        {{"tarvelo", "/tmp", "--selftest", "/home"}, true},
        {{"tarvelo", "--selftest=1"}, false},
        {{"tarvelo", "-selftest"}, false},
        {{"tarvelo", "--SelfTest"}, false},
        {{"--selftest"}, false}, // the program path itself is not an argument
        {{"tarvelo"}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LaunchArgs::wantsSelfTest(c.args), c.expected) << c.args.back();
}

TEST(LaunchArgs, KeepsExistingFoldersInOrderAndIgnoresTheRest)
{
    Fixture f;
    const auto kept = LaunchArgs::folders({"-psn_0_123", f.a, f.file, f.b, f.root + "/missing", "", f.link}, "/");
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0], f.a);
    EXPECT_EQ(kept[1], f.b);
    EXPECT_EQ(kept[2], f.link); // a link to a folder counts, and stays the link's path
}

TEST(LaunchArgs, RelativeArgumentsAreMadeAbsolute)
{
    Fixture f;
    struct Case {
        std::string arg;
        std::string expected;
    } cases[] = {
        {"A", f.a},
        {"./B/", f.b},
        {"A/../B", f.b},
        {".", f.root},
    };
    for (const Case& c : cases) {
        const auto kept = LaunchArgs::folders({c.arg}, f.root);
        ASSERT_EQ(kept.size(), 1u) << c.arg;
        EXPECT_EQ(kept[0], c.expected) << c.arg;
    }
    // Without a known working directory a relative name cannot be placed.
    EXPECT_TRUE(LaunchArgs::folders({"A"}, "").empty());
}

TEST(LaunchArgs, DotDotThroughALinkKeepsTheFolderTheSystemMeant)
{
    Fixture f;
    // linkToA/.. is the parent of A's real location for the system; here that is
    // the root either way, but a link into another folder must not be cleaned away.
    const std::string deep = f.root + "/A/inner";
    ::mkdir(deep.c_str(), 0755);
    const std::string deepLink = f.b + "/toInner";
    ASSERT_EQ(::symlink(deep.c_str(), deepLink.c_str()), 0);
    const auto kept = LaunchArgs::folders({"B/toInner/.."}, f.root);
    ASSERT_EQ(kept.size(), 1u);
    struct stat want {}, got {};
    ::stat(f.a.c_str(), &want);
    ::stat(kept[0].c_str(), &got);
    EXPECT_EQ(got.st_ino, want.st_ino) << kept[0];
    EXPECT_EQ(kept[0].front(), '/');
}

TEST(LaunchArgs, AbsoluteCleansLexically)
{
    EXPECT_EQ(LaunchArgs::absolute("x/./y//z/..", "/base"), "/base/x/y");
    EXPECT_EQ(LaunchArgs::absolute("/../..", "/base"), "/");
    EXPECT_EQ(LaunchArgs::absolute("/a/b/", "/base"), "/a/b");
}
