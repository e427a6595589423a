/*
 * Checks how a folder's items become ordered rows, and covers path clean-up, name filters and the
 * detection of remote mounts with tables of cases. nameRanks() ranks the items by name once,
 * build() filters and sorts them into indexes, and gather() turns the indexes back into items. The
 * ranks and the indexes are tied to the item list they were made from, so a changed list needs new
 * ones. The Rows fixture wraps these steps in order(), which gives back plain names to compare.
 * The test without threads spoils its process on purpose and so runs in a child.
 */
#include "PaneFixture.h"

#include "pane/FilePane.h"
#include "pane/NameFilter.h"
#include "pane/NetworkMounts.h"
#include "pane/PaneRows.h"
#include "support/AddressSpace.h"

#include <QDir>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// The listing and ordering of a folder large enough to be worked on several
// threads, in a process that cannot start one more thread (each would need
// a stack larger than the address space left): the work is done on the
// calling thread, whole, instead of ending the program.
TEST(ListingWithoutThreads, ALargeFolderIsListedAndOrderedOnFewerThreads)
{
    // In this style the child starts the test program afresh instead of only forking, so it does
    // not inherit a process in which other threads may have been running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The stack size and memory limit set in the block end with the child. It exits with 0 when
    // the rows are right, 1 when they are wrong and 2 when a thread could be started after all, in
    // which case the rows would prove nothing. The half-way checks rest on 20000 names of each
    // kind: row 19999 is the last JPG, f39998, and row 20000 the first TXT, f00001.
    EXPECT_EXIT(
        {
            constexpr int count = 40000;
            const std::string dir = QDir::tempPath().toStdString() + "/tarvelo-no-threads-" + std::to_string(::getpid());
            ::mkdir(dir.c_str(), 0700);
            for (int i = count - 1; i >= 0; --i) {
                char name[32];
                // Even numbers become jpg and odd ones txt. Five digits keep name order and number
                // order the same up to 39999.
                std::snprintf(name, sizeof name, "/f%05d.%s", i, i % 2 ? "txt" : "jpg");
                ::close(::open((dir + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
            }
            pthread_attr_t attributes;
            pthread_attr_init(&attributes);
            pthread_attr_setstacksize(&attributes, size_t(1) << 30);
            pthread_setattr_default_np(&attributes);
            rlimit limit{};
            ::getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur = rlim_t(addressSpace() + (512LL << 20));
            ::setrlimit(RLIMIT_AS, &limit);
            bool refused = false;
            try {
                // Tries out the limit: a new thread asks for a stack of 1 GiB while only 512 MiB
                // of address space is left to the process.
                std::thread([] {}).join();
            } catch (const std::system_error&) {
                refused = true;
            }
            const Result<FileItems> items = FileItem::list(dir);
            const PaneRows::NameRanks ranks = items ? PaneRows::nameRanks(*items) : PaneRows::NameRanks{};
            PaneRows::Params params;
            params.sortKey = QStringLiteral("kind");
            const FileItems rows = items ? PaneRows::gather(*items, PaneRows::build(*items, ranks, params)) : FileItems{};
            std::filesystem::remove_all(dir);
            // By kind ("JPG file" before "TXT file"), then by name.
            const bool whole = rows.size() == size_t(count) && rows.front()->name == "f00000.jpg"
                               && rows[count / 2 - 1]->name == "f39998.jpg" && rows[count / 2]->name == "f00001.txt"
                               && rows.back()->name == "f39999.txt";
            std::exit(!refused ? 2 : whole ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Typed paths are trimmed at both ends, made absolute and cleaned of empty, "." and ".." parts;
// resolve(), for paths that were not typed, must leave blanks alone.
TEST(Normalize, Table)
{
    const std::string home = QDir::homePath().toStdString();
    // A name without a leading slash is taken from the root, not from a current folder, and ".."
    // at the root stays there. "~root/x" leads to /root/x, not to a folder called "~root". Only
    // the outer blanks of "/a b/ c " go; the one that starts " c" belongs to the name.
    const struct {
        const char* typed;
        std::string expected;
    } cases[] = {
        {"  ~/Documents\t", home + "/Documents"},
        {"~", home},
        {"Documents", "/Documents"},
        {"/a//b/./c/", "/a/b/c"},
        {"/a/b/../c", "/a/c"},
        {"/..", "/"},
        {"", "/"},
        {"   ", "/"},
        {"~root/x", "/root/x"},
        {"/a b/ c ", "/a b/ c"},
        {"/caf\xc3\xa9/\xff", "/caf\xc3\xa9/\xff"}, // bytes that are not UTF-8 stay as they are
    };
    for (const auto& c : cases)
        EXPECT_EQ(FilePane::normalize(c.typed), c.expected) << c.typed;

    // A path that did not come from typing keeps every byte of its names.
    for (const std::string& kept : {std::string("/a/trail "), std::string("/  two  spaces /\t"), std::string("/ x")})
        EXPECT_EQ(FilePane::resolve(kept), kept) << kept;
}

// A filter with * or ? must match the whole name and ignores case and accents. Without them it is
// looked for anywhere in the name, still ignoring case, but accents count.
TEST(NameFilter, Table)
{
    // "*a*b*c*" needs its letters in that order: in "xxaxxcxxbxx" the only c comes before the b,
    // so the name is dropped. "**" accepts an empty name, while "?" needs exactly one character.
    const struct {
        const char* filter;
        const char* name;
        bool kept;
    } cases[] = {
        {"", "anything", true},
        {"*.txt", "Notes.TXT", true},
        {"*.txt", "notes.txt.bak", false},
        {"a?c", "ABC", true},
        {"a?c", "àbc", true},
        {"a?c", "ac", false},
        {"a?c", "abcd", false},
        {"port", "Report.pdf", true},
        {"port", "PORT", true},
        {"port", "pôrt", false},
        {"é*", "E\xcc\x81t\xc3\xa9", true},            // decomposed name, wildcard ignores the accent
        {"été", "E\xcc\x81t\xc3\xa9.txt", true},       // contains: composed and decomposed forms agree
        {"*a*b*c*", "xxaxxbxxcxx", true},
        {"*a*b*c*", "xxaxxcxxbxx", false},
        {"**", "", true},
        {"?", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NameFilter(QString::fromUtf8(c.filter)).matches(QString::fromUtf8(c.name)), c.kept)
            << c.filter << " / " << c.name;
}

TEST(NetworkMounts, PathsOnRemoteFileSystems)
{
    // The fifth field is the mount point and the word after the lone dash is the file system type.
    // A space in a mount point is written as the octal escape \040, which must be undone before
    // paths are compared.
    const std::string mountinfo =
        "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "30 22 0:40 / /mnt/nas rw - nfs4 server:/export rw\n"
        "31 30 8:2 / /mnt/nas/local rw - ext4 /dev/sdb1 rw\n"
        "32 22 0:41 / /home/u/My\\040Drive rw - fuse.sshfs host: rw\n"
        "33 22 0:42 / /mnt/nasty rw - tmpfs tmpfs rw\n";
    // The deepest mount that holds the path decides. /mnt/nas/local/x lies under /, /mnt/nas and
    // /mnt/nas/local, and the last, ext4, makes it local. A mount matches only at a slash, so
    // /mnt/nasty is not inside /mnt/nas.
    const struct {
        const char* path;
        bool remote;
    } cases[] = {
        {"/", false},
        {"/home/u", false},
        {"/mnt/nas", true},
        {"/mnt/nas/photos/2024", true},
        {"/mnt/nas/local/x", false}, // a local mount inside the remote one
        {"/mnt/nasty/x", false},     // a longer name, not a sub-folder
        {"/home/u/My Drive/doc", true},
    };
    // The mount table is passed in as text, so the result does not depend on the machine running
    // the test.
    for (const auto& c : cases)
        EXPECT_EQ(NetworkMounts::isRemote(c.path, mountinfo), c.remote) << c.path;
}

// Holds the items of one imaginary folder and the cached sizes that go with them; a test fills
// both and then asks order() for the names as they would be shown.
class Rows : public ::testing::Test {
protected:
    FileItems items;
    // Sizes by full path, standing in for the size cache. A path that is absent counts as not yet
    // measured.
    std::map<std::string, int64_t> sizes;

    std::vector<std::string> order(const QString& key, bool ascending, const QString& filter = {},
                                   bool showHidden = true)
    {
        // Ranked again on every call, because a test may have replaced the items since the last
        // one.
        const auto keys = PaneRows::nameRanks(items);
        const auto rows = PaneRows::build(items, keys, PaneRows::Params{filter, showHidden, key, ascending},
                                          [&](const std::string& path) {
                                              auto it = sizes.find(path);
                                              // -1 means unknown, which is different from a
                                              // measured size of 0.
                                              return it == sizes.end() ? int64_t(-1) : it->second;
                                          });
        std::vector<std::string> out;
        // build() returns positions in items, not the items themselves.
        for (uint32_t i : rows)
            out.push_back(items[i]->name);
        return out;
    }
    using Names = std::vector<std::string>;
};

TEST_F(Rows, NameOrderIsNumericWithFoldersFirstBothWays)
{
    // Runs of digits compare as numbers, so file2 comes before file10. Zed.app is marked as a
    // package and sorts among the files.
    items = {makeItem("file10", false), makeItem("b-dir", true), makeItem("file2", false),
             makeItem("Zed.app", false, 0, 0, true), makeItem("A-dir", true), makeItem("apple", false)};
    EXPECT_EQ(order("name", true), (Names{"A-dir", "b-dir", "apple", "file2", "file10", "Zed.app"}));
    // Going down reverses the names inside each group, but the folders stay on top.
    EXPECT_EQ(order("name", false), (Names{"b-dir", "A-dir", "Zed.app", "file10", "file2", "apple"}));
    // Unknown keys, "media" and "checksum" sort by name.
    EXPECT_EQ(order("checksum", true), order("name", true));
    EXPECT_EQ(order("media", false), order("name", false));
    EXPECT_EQ(order("bogus", true), order("name", true));
}

TEST_F(Rows, SizeOrderBothWays)
{
    // pkg.app has a size of 0 of its own, so its place between 50 and 500 can only come from the
    // cached 100.
    items = {makeItem("big", false, 500), makeItem("small", false, 5), makeItem("d-unknown", true),
             makeItem("d-large", true), makeItem("d-tiny", true), makeItem("pkg.app", false, 0, 0, true),
             makeItem("same-b", false, 50), makeItem("same-a", false, 50)};
    // The keys begin with /x because that is the folder makeItem gives its items.
    sizes["/x/d-large"] = 9000;
    sizes["/x/d-tiny"] = 1;
    sizes["/x/pkg.app"] = 100;
    // A folder without a size (-1) first ascending, last descending; a package
    // sorts by its cached size among the files; equal sizes by name in the direction.
    EXPECT_EQ(order("size", true),
              (Names{"d-unknown", "d-tiny", "d-large", "small", "same-a", "same-b", "pkg.app", "big"}));
    EXPECT_EQ(order("size", false),
              (Names{"d-large", "d-tiny", "d-unknown", "big", "pkg.app", "same-b", "same-a", "small"}));
}

TEST_F(Rows, DateOrderBothWaysTiesByName)
{
    // The folder has the oldest date, so by date alone it would come last going down; it must stay
    // first.
    items = {makeItem("new", false, 0, 300), makeItem("old", false, 0, 100), makeItem("mid-b", false, 0, 200),
             makeItem("mid-a", false, 0, 200), makeItem("dir", true, 0, 1)};
    EXPECT_EQ(order("date", true), (Names{"dir", "old", "mid-a", "mid-b", "new"}));
    // Going down also turns the tie between mid-a and mid-b around.
    EXPECT_EQ(order("date", false), (Names{"dir", "new", "mid-b", "mid-a", "old"}));
}

TEST_F(Rows, KindOrderBothWaysTiesByName)
{
    // The case of the extension does not matter: z.PDF and a.pdf are of one kind, and their names
    // decide.
    items = {makeItem("b.txt", false), makeItem("a.pdf", false), makeItem("a.txt", false),
             makeItem("Makefile", false), makeItem("z.PDF", false)};
    // Kinds: "Fichier PDF", "Fichier TXT", "Fichier" (French interface in tests).
    EXPECT_EQ(order("kind", true), (Names{"Makefile", "a.pdf", "z.PDF", "a.txt", "b.txt"}));
    EXPECT_EQ(order("kind", false), (Names{"b.txt", "a.txt", "z.PDF", "a.pdf", "Makefile"}));
}

TEST_F(Rows, HiddenRuleAndFilter)
{
    // The last argument marks the item as hidden. Its name also contains "secret", so in the last
    // check only the hidden rule can drop it.
    items = {makeItem(".secret.txt", false, 0, 0, false, true), makeItem("notes.txt", false),
             makeItem("image.png", false)};
    EXPECT_EQ(order("name", true, {}, false), (Names{"image.png", "notes.txt"}));
    EXPECT_EQ(order("name", true, QStringLiteral("*.txt"), true), (Names{".secret.txt", "notes.txt"}));
    // With hidden items off, a hidden item never shows, whatever the filter.
    EXPECT_EQ(order("name", true, QStringLiteral("secret"), false), Names{});
}

// The numbers in the names are scrambled but all different: 7919 shares no factor with 50000, so i
// * 7919 % 50000 takes each value once. Every third item is a folder.
TEST_F(Rows, LargeListingsAreFilteredAndSortedLikeSmallOnes)
{
    // Large listings take the multi-threaded path: the same rules must hold.
    for (int i = 0; i < 50000; ++i)
        items.push_back(makeItem((i % 3 ? "file" : "dir") + std::to_string((i * 7919) % 50000) + (i % 2 ? ".txt" : ".png"),
                                 i % 3 == 0, i % 1000, i % 977));
    const auto keys = PaneRows::nameRanks(items);
    for (const QString& key : {QStringLiteral("name"), QStringLiteral("date"), QStringLiteral("kind")}) {
        for (bool ascending : {true, false}) {
            const auto rows = PaneRows::build(items, keys, PaneRows::Params{QStringLiteral("*1?.txt"), true, key, ascending});
            // Counted by running the filter over each item in turn, which gives a figure that does
            // not depend on how build() splits its work.
            size_t expected = 0;
            // Keeps the .txt names whose last digit but one is 1, such as file4217.txt.
            const NameFilter filter(QStringLiteral("*1?.txt"));
            for (const FileItemPtr& item : items)
                expected += filter.matches(QString::fromStdString(item->name)) ? 1 : 0;
            ASSERT_EQ(rows.size(), expected);
            // Comparing each row with the one before it is enough to prove the order of the whole
            // list.
            for (size_t r = 1; r < rows.size(); ++r) {
                const FileItem& a = *items[rows[r - 1]];
                const FileItem& b = *items[rows[r]];
                ASSERT_FALSE(!a.isDir && b.isDir) << r;
                // Ranks are compared only between two folders or two files. Where the folders end,
                // the next rank may be higher or lower, and under the other keys the rows are not
                // ordered by rank.
                if (a.isDir != b.isDir || key != QLatin1String("name"))
                    continue;
                ASSERT_TRUE(ascending ? keys[rows[r - 1]] <= keys[rows[r]] : keys[rows[r - 1]] >= keys[rows[r]]) << r;
            }
        }
    }
}

TEST_F(Rows, SizesThatMoveDuringTheSortAreReadOnce)
{
    // The size cache keeps growing while a computation runs: every read returns
    // a bigger number. Reading during the comparisons would break the ordering
    // (and std::sort's preconditions); each item must be read once.
    for (int i = 0; i < 200; ++i)
        items.push_back(makeItem("d" + std::to_string(i), true));
    // Each item has a name of its own, so a count above 1 means that one item was asked for twice.
    std::map<std::string, int> reads;
    // The answers jump about: 7919 % 1000 is 919 and 15838 % 1000 is 838. A path asked for twice
    // would nearly always get another size, and two comparisons could then contradict each other.
    int64_t growing = 0;
    const auto keys = PaneRows::nameRanks(items);
    const auto rows = PaneRows::build(items, keys, PaneRows::Params{{}, true, QStringLiteral("size"), true},
                                      [&](const std::string& path) {
                                          ++reads[path];
                                          return (growing += 7919) % 1000;
                                      });
    // Changing sizes may alter the order of the rows, but not their number.
    EXPECT_EQ(rows.size(), items.size());
    for (const auto& [path, count] : reads)
        EXPECT_EQ(count, 1) << path;
}

} // namespace
