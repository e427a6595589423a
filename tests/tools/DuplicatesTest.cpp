/*
 * Checks which files `Duplicates::find` groups and when `Duplicates::hash` gives no digest, on
 * real files in a temporary folder. A test writes its tree, calls the search directly and compares
 * the result as bare paths, so the order of groups and of files inside them is checked too. The
 * progress callback has two uses: it records the texts shown to the user, and it gives a test the
 * moment between the walk and the comparison at which to cancel the search or swap files on disk.
 */
#include "support/TestLanguage.h"
#include "support/DeepTree.h"
#include "support/Fixtures.h"
#include "support/ScopedState.h"
#include "tools/Duplicates.h"
#include "tools/SafeReader.h"

#include <QTemporaryDir>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class DuplicatesTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string root() const { return dir.path().toStdString(); }
    std::string file(const std::string& rel, const std::string& bytes) { return writeBelow(root(), rel, bytes); }
    // With `texts` null the progress is dropped. Otherwise texts are appended, so a test that
    // searches twice has to clear the vector in between. The default token is made anew for each
    // call.
    std::vector<Duplicates::Group> find(const std::vector<std::string>& roots, std::vector<QString>* texts = nullptr,
                                        CancelTokenPtr token = std::make_shared<CancelToken>())
    {
        return Duplicates::find(roots, token, [texts](const QString& text) {
            if (texts)
                texts->push_back(text);
        });
    }
    ScopedValue<SafeReader::ReadFunction> reads{SafeReader::readFunction}; // a test may make reads fail
};

// Reduces groups to their paths and keeps both orders, since tests index into the result.
std::vector<std::vector<std::string>> pathsOf(const std::vector<Duplicates::Group>& groups)
{
    std::vector<std::vector<std::string>> out;
    for (const auto& group : groups) {
        out.emplace_back();
        for (const auto& f : group)
            out.back().push_back(f.path);
    }
    return out;
}

TEST_F(DuplicatesTest, SameSizeDifferentContentAndEmptyFiles)
{
    const std::string b = file("b.txt", "0123456789");
    const std::string a = file("sub/a.txt", "0123456789");
    // Ten bytes like the pair above, so only its content keeps it out of the group.
    file("c.txt", "abcdefghij");
    // Two empty files agree in size and content, yet the single group expected below means they
    // are not reported.
    file("e1", "");
    file("e2", "");
    const auto groups = find({root()});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(pathsOf(groups)[0], (std::vector<std::string>{b, a})); // byte order: "b.txt" < "sub/a.txt"
    for (const auto& f : groups[0])
        EXPECT_EQ(f.size, 10);
}

TEST_F(DuplicatesTest, PartialAndFullDigests)
{
    const std::string block(65'536, 'x');
    file("p1", block);
    file("p2", block);
    // These four are 65,537 bytes long and share the first 65,536. A digest of that first block
    // alone would join them all; the last byte parts "q1" from "q2" and leaves "r1" with "r2".
    file("q1", block + "a");
    file("q2", block + "b");
    file("r1", block + "c");
    file("r2", block + "c");
    file("big1", std::string(5'000'000, 'z'));
    file("big2", std::string(5'000'000, 'z'));
    file("s1", std::string(20, 's'));
    file("s2", std::string(20, 's'));
    const auto groups = pathsOf(find({root()}));
    // Groups come by falling file size: 5,000,000, then 65,537, 65,536 and 20.
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0], (std::vector<std::string>{root() + "/big1", root() + "/big2"}));
    EXPECT_EQ(groups[1], (std::vector<std::string>{root() + "/r1", root() + "/r2"}));
    EXPECT_EQ(groups[2], (std::vector<std::string>{root() + "/p1", root() + "/p2"}));
    EXPECT_EQ(groups[3], (std::vector<std::string>{root() + "/s1", root() + "/s2"}));
}

TEST_F(DuplicatesTest, HardLinksNestedRootsLinksAndFifos)
{
    const std::string a = file("top/a", "same bytes");
    // A second name for the same inode: trashing it would free nothing, so the pair counts as one
    // file.
    ASSERT_EQ(::link(a.c_str(), (root() + "/top/hard").c_str()), 0);
    const std::string b = file("top/inner/b", "same bytes");
    ASSERT_EQ(::symlink(a.c_str(), (root() + "/top/soft").c_str()), 0);
    ASSERT_EQ(::mkfifo((root() + "/top/fifo").c_str(), 0600), 0);
    // Nested and repeated roots list every file once, under the path met first.
    const auto groups = pathsOf(find({root() + "/top", root() + "/top/inner", root() + "/top"}));
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].size(), 2u);
    // Directory order decides which name of the inode is met first, so either passes. Both sort
    // before "top/inner/b", which fixes that file at index 1.
    EXPECT_TRUE(groups[0][0] == a || groups[0][0] == root() + "/top/hard");
    EXPECT_EQ(groups[0][1], b);
}

TEST_F(DuplicatesTest, AFailingOrShortReadMakesAFileUnhashable)
{
    file("ok1", "payload--");
    file("ok2", "payload--");
    file("badread", "payload--");
    file("badshort", "payload--");
    // The hook sees only a descriptor, so it finds the file's name through /proc/self/fd and fails
    // just the two chosen files.
    SafeReader::readFunction = [](int fd, void* buffer, size_t size) -> ssize_t {
        char link[64];
        char target[PATH_MAX] = {};
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t n = ::readlink(link, target, sizeof target - 1);
        // `readlink` adds no terminator, so the length comes from its result. If it fails the path
        // is empty and the read goes through normally.
        const std::string path(target, n > 0 ? size_t(n) : 0);
        if (path.ends_with("badread")) {
            errno = EIO;
            return -1;
        }
        if (path.ends_with("badshort"))
            return 0; // ends before the size that fstat gave
        return ::read(fd, buffer, size);
    };
    const auto groups = pathsOf(find({root()}));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0], (std::vector<std::string>{root() + "/ok1", root() + "/ok2"}));
    // Two unreadable files of the same size never meet either.
    EXPECT_FALSE(Duplicates::hash(root() + "/badread", -1, -1, {}));
    EXPECT_FALSE(Duplicates::hash(root() + "/badshort", -1, -1, {}));
}

TEST_F(DuplicatesTest, HashRefusesASizeOtherThanTheWalkedOne)
{
    const std::string a = file("a", "0123456789");
    EXPECT_TRUE(Duplicates::hash(a, -1, 10, {}));
    // The file has 10 bytes, so an expected size of 9 gives no digest, while -1 in that place
    // accepts the size found.
    EXPECT_FALSE(Duplicates::hash(a, -1, 9, {}));
    EXPECT_EQ(*Duplicates::hash(a, -1, -1, {}), "84d89877f0d4041efb6bf91a16f0248f2fd573e6af05c19f96bedb9f882f7882");
    auto token = std::make_shared<CancelToken>();
    token->cancel();
    EXPECT_FALSE(Duplicates::hash(a, -1, 10, token));
}

TEST_F(DuplicatesTest, ProgressTextsPerRootAndPerGroup)
{
    ScopedLanguage english(true);
    // Each content occurs twice, at i and i + 600, which makes 600 pairs.
    for (int i = 0; i < 1200; ++i)
        file("one/f" + std::to_string(i), "content " + std::to_string(i % 600));
    // Sizes 9, 10 and 11 in the first root, 12 in the second: four size groups.
    for (int i = 0; i < 500; ++i) {
        char name[16];
        snprintf(name, sizeof name, "unique-%05d", i);
        file(std::string("two/") + name, name);
    }
    std::vector<QString> texts;
    const auto groups = find({root() + "/one", root() + "/two"}, &texts);
    EXPECT_EQ(groups.size(), 600u);
    // The scan reports at every 500th file and counts afresh for each root: 1200 files give 500
    // and 1000, then 500 files give 500, not 1500. The comparison counts sizes, so its total is 4
    // and not 600.
    const std::vector<QString> expected = {
        QStringLiteral("Scanning: 500"),      QStringLiteral("Scanning: 1000"),     QStringLiteral("Scanning: 500"),
        QStringLiteral("Comparing: 1 / 4"), QStringLiteral("Comparing: 2 / 4"), QStringLiteral("Comparing: 3 / 4"),
        QStringLiteral("Comparing: 4 / 4")};
    EXPECT_EQ(texts, expected);
}

TEST_F(DuplicatesTest, FrenchProgressAndEmptyCases)
{
    ScopedLanguage french(false);
    // Two files are too few for a scanning text, so the only one is for their single size.
    file("a", "xx");
    file("b", "xx");
    std::vector<QString> texts;
    find({root()}, &texts);
    EXPECT_EQ(texts, (std::vector<QString>{QStringLiteral("Comparaison : 1 / 1")}));

    texts.clear();
    EXPECT_TRUE(find({}, &texts).empty());
    EXPECT_TRUE(texts.empty());
    EXPECT_TRUE(find({root() + "/missing"}, &texts).empty());
    EXPECT_TRUE(texts.empty());

    auto token = std::make_shared<CancelToken>();
    token->cancel();
    EXPECT_TRUE(find({root()}, &texts, token).empty());
    EXPECT_TRUE(texts.empty());
}

TEST_F(DuplicatesTest, CancellingDuringHashingReturnsNothing)
{
    file("a", std::string(3'000'000, 'q'));
    file("b", std::string(3'000'000, 'q'));
    auto token = std::make_shared<CancelToken>();
    const auto groups = Duplicates::find({root()}, token, [&](const QString& text) {
        // Only comparison texts hold a slash, in both languages, so the cancel falls after the
        // walk.
        if (text.contains(QLatin1Char('/')))
            token->cancel();
    });
    EXPECT_TRUE(groups.empty());
}

TEST_F(DuplicatesTest, FilesDeeperThanPathMaxAreCompared)
{
    std::filesystem::create_directories(root() + "/a");
    std::filesystem::create_directories(root() + "/b");
    // Both trees get the same relative path, which by itself exceeds PATH_MAX, so no single system
    // call could take the full path.
    const std::string rel = makeDeepTree(root() + "/a", 2200, "the same bytes") + "/bottom";
    makeDeepTree(root() + "/b", 2200, "the same bytes");
    ASSERT_GT(rel.size(), size_t(PATH_MAX));
    EXPECT_EQ(pathsOf(find({root()})),
              (std::vector<std::vector<std::string>>{{root() + "/a/" + rel, root() + "/b/" + rel}}));
}

TEST_F(DuplicatesTest, AFileSwappedAfterTheWalkIsNeitherOpenedNorGrouped)
{
    // After the walk, "p" becomes a FIFO and "q" another file with the same
    // bytes: neither is the file the walk met, and the FIFO is never opened.
    const std::string x = file("x", "abcdef");
    const std::string y = file("y", "abcdef");
    const std::string p = file("p", "abcdef");
    const std::string q = file("q", "abcdef");
    // Non-blocking, so the final read returns at once when no event is queued.
    const int notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(notify, 0);
    bool swapped = false;
    const auto groups = Duplicates::find({root()}, std::make_shared<CancelToken>(), [&](const QString& text) {
        // "Compar" begins the text in both languages, and the flag limits the swap to the first
        // such text.
        if (swapped || !text.startsWith(QStringLiteral("Compar")))
            return;
        swapped = true;
        // Made beside and renamed over, so they never get the inode just freed.
        ASSERT_EQ(::mkfifo((p + ".new").c_str(), 0666), 0);
        ASSERT_EQ(::rename((p + ".new").c_str(), p.c_str()), 0);
        // Watched only once it is in place, so any event comes from the search.
        ASSERT_GE(::inotify_add_watch(notify, p.c_str(), IN_OPEN), 0);
        writeFile(q + ".new", "abcdef");
        ASSERT_EQ(::rename((q + ".new").c_str(), q.c_str()), 0);
    });
    // A failed ASSERT inside the callback leaves only the callback, so this checks that it ran at
    // all.
    ASSERT_TRUE(swapped);
    EXPECT_EQ(pathsOf(groups), (std::vector<std::vector<std::string>>{{x, y}}));
    char events[4096];
    // A negative result means that no open was recorded.
    EXPECT_LT(::read(notify, events, sizeof events), 0) << "the FIFO was opened";
    ::close(notify);
}

} // namespace
