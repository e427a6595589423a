#include "tools/FolderCompare.h"
#include "support/Fixtures.h"

#include <QTemporaryDir>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Kind = DiffItem::Kind;

// Seconds since 1970 of the first day of these years, and the fixture's moment.
constexpr double year2100 = 4'102'444'800;
constexpr double year2400 = 13'569'465'600;
constexpr double year2440 = 14'831'769'600;
constexpr double base = 1'700'000'000;

class FolderCompareTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string left() const { return dir.path().toStdString() + "/L"; }
    std::string right() const { return dir.path().toStdString() + "/R"; }
    void SetUp() override
    {
        std::filesystem::create_directories(left());
        std::filesystem::create_directories(right());
    }
    // A file with a modification time `seconds` after a fixed moment.
    void file(const std::string& root, const std::string& rel, const std::string& bytes, double seconds = 0)
    {
        const std::string path = writeBelow(root, rel, bytes);
        const double whole = std::floor(seconds);
        const timespec when{time_t(1'700'000'000 + int64_t(whole)), long(std::llround((seconds - whole) * 1e9))};
        const timespec times[2] = {when, when};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        ASSERT_EQ(st.st_mtim.tv_sec, when.tv_sec) << "the volume cannot hold the date of " << rel;
    }
    std::vector<DiffItem> run(bool byContent, CancelTokenPtr token = std::make_shared<CancelToken>())
    {
        return FolderCompare::run(left(), right(), byContent, token);
    }
};

TEST_F(FolderCompareTest, SizesAndTimesWithAndWithoutContent)
{
    struct Case {
        const char* name;
        std::string leftBytes;
        double leftTime;
        std::string rightBytes;
        double rightTime;
        std::optional<Kind> plain;     // without the content check
        std::optional<Kind> byContent; // with it
    };
    const std::vector<Case> cases = {
        {"same", "abc", 0, "abc", 0, std::nullopt, std::nullopt},
        {"two-seconds", "abc", 2.0, "abc", 0, std::nullopt, std::nullopt},
        {"two-and-a-half", "abc", 2.5, "abc", 0, Kind::newerLeft, Kind::newerLeft},
        {"right-later", "abc", 0, "abc", 2.5, Kind::newerRight, Kind::newerRight},
        {"sizes-one-second", "abc", 1, "abcd", 0, Kind::differ, Kind::differ},
        {"sizes-ten-seconds", "abc", 0, "abcd", 10, Kind::newerRight, Kind::newerRight},
        {"content-only", "abc", 0, "abd", 0, std::nullopt, Kind::differ},
        // Beyond 2262 nanoseconds leave 64 bits: the year 2400 against 2100, and
        // 2400 against 2440, are still ordered.
        {"year-2400-left", "abc", year2400 - base, "abc", year2100 - base, Kind::newerLeft, Kind::newerLeft},
        {"year-2440-right", "abc", year2400 - base, "abc", year2440 - base, Kind::newerRight, Kind::newerRight},
        {"year-2400-same", "abc", year2400 - base, "abd", year2400 - base + 1, std::nullopt, Kind::differ},
    };
    for (const Case& c : cases) {
        file(left(), c.name, c.leftBytes, c.leftTime);
        file(right(), c.name, c.rightBytes, c.rightTime);
    }
    for (bool content : {false, true}) {
        std::vector<DiffItem> expected;
        std::vector<const Case*> sorted;
        for (const Case& c : cases)
            sorted.push_back(&c);
        std::sort(sorted.begin(), sorted.end(), [](auto a, auto b) { return std::string(a->name) < b->name; });
        for (const Case* c : sorted)
            if (const auto kind = content ? c->byContent : c->plain)
                expected.push_back({c->name, *kind, false});
        EXPECT_EQ(run(content), expected) << "content " << content;
    }
}

TEST_F(FolderCompareTest, OneSidedFoldersConflictsAndOrder)
{
    file(left(), "c.txt", "c");
    file(left(), "sub/b.txt", "b");
    std::filesystem::create_directories(right() + "/sub");
    for (int i = 0; i < 100; ++i)
        file(right(), "docs/f" + std::to_string(i), "x");
    file(left(), "x/inner", "i");
    file(right(), "x", "file");
    file(left(), "B.txt", "B");
    file(left(), "a.txt", "a");
    file(left(), ".DS_Store", "left cache");
    file(right(), ".DS_Store", "other cache");
    file(right(), "sub/.DS_Store", "cache");
    file(right(), ".hidden", "h");
    const std::vector<DiffItem> expected = {
        {".hidden", Kind::onlyRight, false}, {"B.txt", Kind::onlyLeft, false}, {"a.txt", Kind::onlyLeft, false},
        {"c.txt", Kind::onlyLeft, false},    {"docs", Kind::onlyRight, true},  {"sub/b.txt", Kind::onlyLeft, false},
        {"x", Kind::conflict, false},
    };
    EXPECT_EQ(run(false), expected);
}

TEST_F(FolderCompareTest, MissingRootsEmptyRootsAndTokens)
{
    EXPECT_TRUE(run(true).empty());
    file(left(), "a", "a");
    std::filesystem::create_directories(left() + "/d");
    std::filesystem::remove_all(right());
    EXPECT_EQ(run(false), (std::vector<DiffItem>{{"a", Kind::onlyLeft, false}, {"d", Kind::onlyLeft, true}}));
    auto token = std::make_shared<CancelToken>();
    token->cancel();
    EXPECT_TRUE(run(false, token).empty());
}

TEST_F(FolderCompareTest, SpecialFilesAndLinksNeverHangTheContentCheck)
{
    ASSERT_EQ(::mkfifo((left() + "/pipe").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((right() + "/pipe").c_str(), 0600), 0);
    file(left(), "target", "abc");
    ASSERT_EQ(::symlink("target", (left() + "/link").c_str()), 0);
    ASSERT_EQ(::symlink("target", (right() + "/link").c_str()), 0);
    file(right(), "target", "abc");
    // Give both links and both pipes the same dates so only contents could differ.
    timespec times[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
    for (const std::string& root : {left(), right()}) {
        ::utimensat(AT_FDCWD, (root + "/pipe").c_str(), times, 0);
        ::utimensat(AT_FDCWD, (root + "/link").c_str(), times, AT_SYMLINK_NOFOLLOW);
        ::utimensat(AT_FDCWD, (root + "/target").c_str(), times, 0);
    }
    EXPECT_TRUE(run(true).empty());
    // A regular file that can be read on one side only differs.
    ::unlink((right() + "/target").c_str());
    ASSERT_EQ(::mkfifo((right() + "/target").c_str(), 0600), 0);
    ::utimensat(AT_FDCWD, (right() + "/target").c_str(), times, 0);
    struct stat st {};
    ::stat((left() + "/target").c_str(), &st);
    ASSERT_EQ(::truncate((left() + "/target").c_str(), 0), 0);
    ::utimensat(AT_FDCWD, (left() + "/target").c_str(), times, 0);
    EXPECT_EQ(run(true), (std::vector<DiffItem>{{"target", Kind::differ, false}}));
}

TEST(FolderCompareContents, OutcomesOfAPair)
{
    QTemporaryDir dir;
    const std::string a = dir.path().toStdString() + "/a";
    const std::string b = dir.path().toStdString() + "/b";
    const std::string missing = dir.path().toStdString() + "/missing";
    std::ofstream(a) << "one";
    std::ofstream(b) << "two";
    EXPECT_EQ(FolderCompare::compareContents(a, a, {}), FolderCompare::Contents::same);
    EXPECT_EQ(FolderCompare::compareContents(a, b, {}), FolderCompare::Contents::differ);
    EXPECT_EQ(FolderCompare::compareContents(a, missing, {}), FolderCompare::Contents::differ);
    EXPECT_EQ(FolderCompare::compareContents(missing, missing, {}), FolderCompare::Contents::neitherReadable);
    auto token = std::make_shared<CancelToken>();
    token->cancel();
    EXPECT_EQ(FolderCompare::compareContents(a, b, token), FolderCompare::Contents::neitherReadable);
}

} // namespace
