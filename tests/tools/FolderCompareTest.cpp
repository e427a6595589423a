#include "tools/FolderCompare.h"
#include "support/DeepTree.h"
#include "support/Fixtures.h"
#include "support/TestLanguage.h"

#include <QTemporaryDir>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Readable failures: the item's fields, not its bytes.
void PrintTo(const DiffItem& item, std::ostream* out)
{
    *out << "{\"" << item.rel << "\", kind " << int(item.kind) << (item.isDir ? ", dir" : "")
         << (item.special ? ", special" : "")
         << (item.reason.isEmpty() ? std::string() : ", \"" + item.reason.toStdString() + "\"") << "}";
}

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

// The items of a comparison made by a child that has given up root, so folders
// and files without rights for "nobody" are refused for real.
std::vector<DiffItem> runAsNobodyChild(const std::string& left, const std::string& right, bool byContent)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    const int status = runAsNobody([&] {
        // As a user's own process is: giving up root left the child undumpable,
        // which closes /proc/self/fd to it.
        ::prctl(PR_SET_DUMPABLE, 1);
        ::close(pipeFds[0]);
        std::string out;
        for (const DiffItem& item :
             FolderCompare::run(left, right, byContent, std::make_shared<CancelToken>()))
            out += item.rel + '\t' + std::to_string(int(item.kind)) + '\t' + (item.isDir ? "1" : "0") + '\t'
                   + item.reason.toStdString() + '\n';
        const bool written = ::write(pipeFds[1], out.data(), out.size()) == ssize_t(out.size());
        return written ? 0 : 1;
    });
    ::close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
    ::close(pipeFds[0]);
    EXPECT_EQ(status, 0);
    std::vector<DiffItem> items;
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text.substr(start, end - start);
        const size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1), t3 = line.find('\t', t2 + 1);
        items.push_back({line.substr(0, t1), Kind(std::stoi(line.substr(t1 + 1, t2 - t1 - 1))),
                         line[t2 + 1] == '1', false, QString::fromStdString(line.substr(t3 + 1))});
    }
    return items;
}

TEST_F(FolderCompareTest, WhatCannotBeReadIsAnItemAndNothingBelowItIsGuessed)
{
    ScopedLanguage english(true);
    ASSERT_EQ(::chmod(dir.path().toStdString().c_str(), 0755), 0);
    // "secret" is closed on both sides and holds other files on each; "drop" can
    // be written and crossed on the left but not listed (a drop box); "locked"
    // is a file only its owner may read; "open" is compared as usual.
    file(left(), "secret/mine", "left");
    file(right(), "secret/theirs", "right");
    file(left(), "drop/new.txt", "newer", 100);
    file(right(), "drop/new.txt", "older", 0);
    file(right(), "drop/other.txt", "other", 0);
    file(left(), "locked", "abc");
    file(right(), "locked", "abd");
    file(left(), "open/a", "a");
    file(left(), "same", "abc");
    file(right(), "same", "abc");
    // Closed to their owner too, so the refusals also happen when the tests do
    // not run as root (and no privilege is dropped).
    for (const std::string& root : {left(), right()})
        ASSERT_EQ(::chmod((root + "/secret").c_str(), 0), 0);
    ASSERT_EQ(::chmod((left() + "/drop").c_str(), 0333), 0);
    ASSERT_EQ(::chmod((right() + "/locked").c_str(), 0200), 0);
    std::filesystem::create_directories(right() + "/open");
    struct Reopen {
        std::vector<std::string> folders;
        ~Reopen()
        {
            for (const std::string& folder : folders)
                ::chmod(folder.c_str(), 0755); // so the scratch folder can be removed
        }
    } reopen{{left() + "/secret", right() + "/secret", left() + "/drop", right()}};

    const QString denied = QStringLiteral("Permission denied");
    EXPECT_EQ(runAsNobodyChild(left(), right(), false),
              (std::vector<DiffItem>{{"drop", Kind::unreadable, true, false, denied},
                                     {"open/a", Kind::onlyLeft, false, false, {}},
                                     {"secret", Kind::unreadable, true, false, denied}}));
    EXPECT_EQ(runAsNobodyChild(left(), right(), true),
              (std::vector<DiffItem>{{"drop", Kind::unreadable, true, false, denied},
                                     {"locked", Kind::unreadable, false, false, denied},
                                     {"open/a", Kind::onlyLeft, false, false, {}},
                                     {"secret", Kind::unreadable, true, false, denied}}));
    // A root that cannot be read is the one item: nothing is said of the other.
    ASSERT_EQ(::chmod(right().c_str(), 0), 0);
    EXPECT_EQ(runAsNobodyChild(left(), right(), false),
              (std::vector<DiffItem>{{"", Kind::unreadable, true, false, denied}}));
}

TEST_F(FolderCompareTest, TreesDeeperThanPathMaxAndTheDescriptorLimit)
{
    // Each case in a pair of folders of its own (a deep tree is slow to remove).
    const auto pair = [&](const std::string& name) {
        const std::string l = dir.path().toStdString() + "/" + name + "L";
        const std::string r = dir.path().toStdString() + "/" + name + "R";
        std::filesystem::create_directories(l);
        std::filesystem::create_directories(r);
        return std::pair{l, r};
    };
    const auto compare = [](const std::pair<std::string, std::string>& roots, bool byContent) {
        return FolderCompare::run(roots.first, roots.second, byContent, std::make_shared<CancelToken>());
    };
    // Beyond PATH_MAX: the deepest files differ in size, or in content only.
    const int deep = 2200;
    const auto sizes = pair("sizes");
    const std::string rel = makeDeepTree(sizes.first, deep, "abc") + "/bottom";
    makeDeepTree(sizes.second, deep, "abcd");
    EXPECT_EQ(compare(sizes, false), (std::vector<DiffItem>{{rel, Kind::differ, false}}));
    EXPECT_EQ(compare(sizes, true), (std::vector<DiffItem>{{rel, Kind::differ, false}}));

    const auto contents = pair("contents");
    makeDeepTree(contents.first, deep, "abc");
    makeDeepTree(contents.second, deep, "abd");
    // Same size and date: only the contents tell them apart.
    EXPECT_TRUE(compare(contents, false).empty());
    EXPECT_EQ(compare(contents, true), (std::vector<DiffItem>{{rel, Kind::differ, false}}));

    // Two identical trees of 600 levels at a session's usual limit of 1,024
    // descriptors: identical, with no folder missing on one side.
    const auto same = pair("same");
    makeDeepTree(same.first, 600, "same");
    makeDeepTree(same.second, 600, "same");
    ScopedDescriptorLimit limit(1024);
    ASSERT_TRUE(limit.ok);
    EXPECT_TRUE(compare(same, false).empty());
    EXPECT_TRUE(compare(same, true).empty());
}

TEST_F(FolderCompareTest, AFileSwappedAfterTheWalkIsNeverOpened)
{
    ScopedLanguage english(true);
    // Between the walk and the reading of their contents, "pipe" becomes a FIFO
    // and "other" another file of the same name: neither is read as the file the
    // walk met, and the pipe is never opened (no open event reaches it).
    for (const char* name : {"pipe", "other", "kept"}) {
        file(left(), name, "abc");
        file(right(), name, "abc");
    }
    const int notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(notify, 0);
    FolderCompare::beforeContentRead = [&](const std::string& rel) {
        // Made beside and renamed over, so they never get the inode just freed.
        const std::string path = right() + "/" + rel;
        if (rel == "pipe") {
            ASSERT_EQ(::mkfifo((path + ".new").c_str(), 0666), 0);
            ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
            ASSERT_GE(::inotify_add_watch(notify, path.c_str(), IN_OPEN), 0);
        } else if (rel == "other") {
            writeFile(path + ".new", "abc");
            ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
        }
    };
    const std::vector<DiffItem> items = run(true);
    FolderCompare::beforeContentRead = nullptr;
    const QString replaced = QStringLiteral("Replaced by another item while it was compared");
    EXPECT_EQ(items, (std::vector<DiffItem>{{"other", Kind::unreadable, false, false, replaced},
                                            {"pipe", Kind::unreadable, false, false, replaced}}));
    char events[4096];
    EXPECT_LT(::read(notify, events, sizeof events), 0) << "the pipe was opened";
    ::close(notify);
}

TEST_F(FolderCompareTest, PipesSocketsAndDevicesAreMarkedAsNeverCopied)
{
    ASSERT_EQ(::mkfifo((left() + "/fifo").c_str(), 0600), 0);
    file(left(), "plain", "p");
    ASSERT_EQ(::mkfifo((right() + "/newer-fifo").c_str(), 0600), 0);
    file(left(), "newer-fifo", "");
    const timespec old[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (left() + "/newer-fifo").c_str(), old, 0), 0);
    EXPECT_EQ(run(false), (std::vector<DiffItem>{{"fifo", Kind::onlyLeft, false, true, {}},
                                                 {"newer-fifo", Kind::newerRight, false, true, {}},
                                                 {"plain", Kind::onlyLeft, false, false, {}}}));
}

TEST(FolderCompareContents, OutcomesOfAPair)
{
    QTemporaryDir dir;
    const std::string a = dir.path().toStdString() + "/a";
    const std::string b = dir.path().toStdString() + "/b";
    const std::string missing = dir.path().toStdString() + "/missing";
    std::ofstream(a) << "one";
    std::ofstream(b) << "two";
    struct stat statusA {};
    ASSERT_EQ(::stat(a.c_str(), &statusA), 0);
    struct stat other = statusA;
    other.st_ino += 1;
    using C = FolderCompare::Contents;
    const auto outcome = [](const std::string& x, const std::string& y, const struct stat* expectedX = nullptr,
                            CancelTokenPtr token = {}) {
        return FolderCompare::compareContents(AT_FDCWD, x.c_str(), expectedX, AT_FDCWD, y.c_str(), nullptr, token);
    };
    EXPECT_EQ(outcome(a, a).contents, C::same);
    EXPECT_EQ(outcome(a, a, &statusA).contents, C::same);
    EXPECT_EQ(outcome(a, b).contents, C::differ);
    // A side that cannot be read says why; one that is not the file the walk met
    // says nothing more than that.
    for (const auto& [x, y] : {std::pair{a, missing}, std::pair{missing, a}, std::pair{missing, missing}}) {
        const FolderCompare::ContentsResult result = outcome(x, y);
        EXPECT_EQ(result.contents, C::unreadable) << x << " " << y;
        EXPECT_EQ(result.error, ENOENT) << x << " " << y;
    }
    const FolderCompare::ContentsResult replaced = outcome(a, a, &other);
    EXPECT_EQ(replaced.contents, C::unreadable);
    EXPECT_EQ(replaced.error, 0);
    auto token = std::make_shared<CancelToken>();
    token->cancel();
    EXPECT_EQ(outcome(a, b, nullptr, token).contents, C::cancelled);
}

} // namespace
