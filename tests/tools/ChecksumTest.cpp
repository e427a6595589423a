/*
 * Checks the checksum engine on its own, with no window: digests computed from a path, pasted text
 * compared with them, and the cache that answers for a listed item. The fixture gives each test a
 * temporary folder, and its helpers write files there and pin their dates. The cache tests depend
 * on order: they compute, store the sums under a date, then ask for an item, and the answer
 * follows that date and the ChecksumKind setting. Failure tests expect an empty result, also when
 * a pipe has no writer or the run is cancelled.
 */
#include "core/FileItem.h"
#include "core/Settings.h"
#include "tools/Checksum.h"

#include <QCryptographicHash>
#include <atomic>
#include <QTemporaryDir>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

class ChecksumTest : public ::testing::Test {
protected:
    QTemporaryDir dir;

    std::string file(const std::string& name, const std::string& content)
    {
        const std::string path = dir.path().toStdString() + "/" + name;
        // The temporary stream closes at the end of this statement, so the bytes are written out
        // before a caller opens the path.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    static QString hex(QCryptographicHash::Algorithm algorithm, const std::string& content)
    {
        return QString::fromLatin1(
            QCryptographicHash::hash(QByteArray::fromStdString(content), algorithm).toHex());
    }
    // Dates a link itself and not its target, which the link test needs to keep the two dates
    // apart. It returns void because ASSERT_EQ needs that; a failed assert leaves only this
    // helper, not the test that called it.
    static void setMtime(const std::string& path, int64_t seconds)
    {
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
    static Timestamp mtime(const std::string& path)
    {
        // Follows links, unlike setMtime. The zeroed struct gives a date of zero when the call
        // fails.
        struct stat st {};
        ::stat(path.c_str(), &st);
        return Timestamp::fromTimespec(st.st_mtim);
    }
};

TEST_F(ChecksumTest, SumsMatchAnIndependentDigestAcrossChunkBoundaries)
{
    // Sizes around the chunk size, and one large enough to use the parallel path.
    const int64_t mib = Checksum::chunkSize;
    for (int64_t size : {int64_t(0), int64_t(7), mib - 1, mib, mib + 1, 9 * mib + 13}) {
        std::string content(size_t(size), '\0');
        // Multiplying by 131 alone repeats every 256 bytes, which divides the 1048576-byte chunk,
        // so all chunks would be equal and one hashed twice or out of order would go unnoticed.
        // The slow i / 977 term makes neighbouring chunks differ.
        for (size_t i = 0; i < content.size(); ++i)
            content[i] = char((i * 131 + i / 977) & 0xff);
        const std::string path = file("f" + std::to_string(size), content);
        std::vector<int64_t> reports;
        const auto sums = Checksum::compute(path, nullptr, [&](int64_t n) { reports.push_back(n); });
        ASSERT_TRUE(sums) << size;
        EXPECT_EQ(sums->md5, hex(QCryptographicHash::Md5, content)) << size;
        EXPECT_EQ(sums->sha, hex(QCryptographicHash::Sha256, content)) << size;
        // One report per started chunk, rounded up: size 0 gives 0, 7 gives 1, mib gives 1, mib +
        // 1 gives 2 and 9 * mib + 13 gives 10.
        EXPECT_EQ(reports.size(), size_t((size + mib - 1) / mib)) << size;
        // An empty file sends no report, and back() on an empty vector is undefined.
        if (!reports.empty()) {
            EXPECT_EQ(reports.back(), size);
        }
    }
}

TEST_F(ChecksumTest, ExactlyOneChunkReportsOnce)
{
    const std::string path = file("one", std::string(size_t(Checksum::chunkSize), 'x'));
    std::vector<int64_t> reports;
    ASSERT_TRUE(Checksum::compute(path, nullptr, [&](int64_t n) { reports.push_back(n); }));
    EXPECT_EQ(reports, std::vector<int64_t>{1048576});
}

TEST_F(ChecksumTest, BonjourAndMatching)
{
    const auto sums = Checksum::compute(file("a.txt", "bonjour"));
    ASSERT_TRUE(sums);
    EXPECT_EQ(sums->md5, QStringLiteral("f02368945726d5fc2a14eb576f7276c0"));
    EXPECT_EQ(sums->sha.size(), 64);
    EXPECT_EQ(Checksum::matches(sums->sha, *sums), QStringLiteral("SHA-256"));
    EXPECT_EQ(Checksum::matches(sums->md5.toUpper(), *sums), QStringLiteral("MD5"));
    EXPECT_EQ(Checksum::matches(QStringLiteral("  f0236894-5726d5fc-2a14eb57-6f7276c0\n"), *sums),
              QStringLiteral("MD5"));
    // A file name on the pasted line brings its own hex letters: no match.
    EXPECT_FALSE(Checksum::matches(sums->md5 + QStringLiteral("  a.txt"), *sums));
    // Holds no hex digit at all, so nothing is left to compare, and an empty text must not count
    // as a match.
    EXPECT_FALSE(Checksum::matches(QStringLiteral("xyz -- !"), *sums));
    // Equal texts in a test pair: MD5 wins.
    const Checksum::Sums same{QStringLiteral("abc"), QStringLiteral("abc"), {}};
    EXPECT_EQ(Checksum::matches(QStringLiteral("ABC"), same), QStringLiteral("MD5"));
}

TEST_F(ChecksumTest, Normalize)
{
    EXPECT_EQ(Checksum::normalize(QStringLiteral("  AB-cd EF\n")), QStringLiteral("abcdef"));
    EXPECT_EQ(Checksum::normalize(QStringLiteral("ghijk")), QString());
    // Only the x is dropped; the leading 0 is a hex digit and stays, so a prefixed sum becomes one
    // digit longer.
    EXPECT_EQ(Checksum::normalize(QStringLiteral("0x1F")), QStringLiteral("01f"));
}

TEST_F(ChecksumTest, FailuresGiveNothing)
{
    EXPECT_FALSE(Checksum::compute(dir.path().toStdString() + "/missing"));
    EXPECT_FALSE(Checksum::compute(dir.path().toStdString())); // a folder
    EXPECT_FALSE(Checksum::compute("/dev/null"));              // a device, not a regular file
}

TEST_F(ChecksumTest, FifoWithoutWriterDoesNotHang)
{
    const std::string fifo = dir.path().toStdString() + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Starts with a value, so the last check can pass only if compute itself returned nothing.
    std::optional<Checksum::Sums> result{Checksum::Sums{}};
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        result = Checksum::compute(fifo);
        finished = true;
    });
    // A blocking open would wait for a writer forever; give it ample time.
    for (int i = 0; i < 200 && !finished; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Read before the pipe is unblocked, since the worker may finish afterwards and hide the hang.
    const bool hung = !finished;
    if (hung) {
        // Unblock a hung open so that the test ends, then fail.
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    // Joining comes before result is read, as result is a plain variable that the worker writes.
    worker.join();
    EXPECT_FALSE(hung);
    EXPECT_FALSE(result);
}

TEST_F(ChecksumTest, CancelStopsWithinOneChunk)
{
    const std::string path = file("big", std::string(size_t(20 * Checksum::chunkSize), 'z'));
    auto token = std::make_shared<CancelToken>();
    int chunks = 0;
    // The token is set from inside the third report of twenty possible ones. The count must stay
    // at 3, so no chunk is reported after the cancel.
    const auto sums = Checksum::compute(path, token, [&](int64_t) {
        if (++chunks == 3)
            token->cancel();
    });
    EXPECT_FALSE(sums);
    EXPECT_EQ(chunks, 3);
}

TEST_F(ChecksumTest, CachedFollowsKindAndModificationDate)
{
    const std::string path = file("c.txt", "bonjour");
    setMtime(path, 1'700'000'000);
    FileItem item("c.txt", path, false, false, false, false, 7, mtime(path));
    EXPECT_FALSE(Checksum::cached(item));
    const auto sums = Checksum::compute(path);
    ASSERT_TRUE(sums);
    EXPECT_EQ(sums->date, item.date);
    Checksum::store(path, sums->date, sums->md5, sums->sha);

    // With no kind set the SHA-256 sum is shown, and so it is for "md5" in small letters below:
    // only the exact text "MD5" selects the other sum.
    Settings::set(QStringLiteral("ChecksumKind"), QVariant());
    EXPECT_EQ(Checksum::cached(item), sums->sha);
    Settings::set(QStringLiteral("ChecksumKind"), QStringLiteral("MD5"));
    EXPECT_EQ(Checksum::cached(item), sums->md5);
    Settings::set(QStringLiteral("ChecksumKind"), QStringLiteral("md5"));
    EXPECT_EQ(Checksum::cached(item), sums->sha);
    // The setting does not belong to the fixture, so it is cleared by hand for the tests that
    // follow.
    Settings::set(QStringLiteral("ChecksumKind"), QVariant());

    // A newer listing of a touched file no longer matches the stored date.
    FileItem touched = item;
    touched.date = Timestamp::fromSeconds(1'700'000'100);
    EXPECT_FALSE(Checksum::cached(touched));
}

TEST_F(ChecksumTest, LinkSumIsTiedToTheTargetsDate)
{
    const std::string target = file("t.txt", "bonjour");
    setMtime(target, 1'700'000'000);
    const std::string link = dir.path().toStdString() + "/l.txt";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    // A date different from the target's, so that the checks can tell which of the two was used.
    setMtime(link, 1'600'000'000);
    // The link as a listing gives it, with its target's date read there.
    auto listed = [&] {
        for (const FileItemPtr& item : FileItem::list(dir.path().toStdString()).value_or(FileItems()))
            if (item->name == "l.txt")
                return *item;
        return FileItem();
    };

    const auto sums = Checksum::compute(link);
    ASSERT_TRUE(sums);
    EXPECT_EQ(sums->date, Timestamp::fromSeconds(1'700'000'000));
    Checksum::store(link, sums->date, sums->md5, sums->sha);
    EXPECT_EQ(listed().targetDate, Timestamp::fromSeconds(1'700'000'000));
    EXPECT_EQ(Checksum::cached(listed()), sums->sha);

    // The target changes; the link itself does not: the old sum must not show.
    std::ofstream(target, std::ios::binary) << "salut";
    setMtime(target, 1'700'000'500);
    EXPECT_FALSE(Checksum::cached(listed()));
}

TEST_F(ChecksumTest, ALinksCellIsAnsweredWithoutReadingTheDisk)
{
    // The cell is drawn on the main thread at every paint: the link's target
    // date comes from the item, so a path that no longer answers costs nothing.
    const std::string link = dir.path().toStdString() + "/gone/l.txt";
    FileItem item("l.txt", link, false, false, true, false, 10, Timestamp::fromSeconds(1'600'000'000));
    item.targetDate = Timestamp::fromSeconds(1'700'000'000);
    // Stored under the target's date, not under the link's own 1'600'000'000, because cached()
    // compares a link by its targetDate.
    Checksum::store(link, item.targetDate, QStringLiteral("m"), QStringLiteral("s"));
    EXPECT_EQ(Checksum::cached(item), QStringLiteral("s"));
    // A link whose target was missing at listing time shows nothing.
    item.targetDate = Timestamp::none();
    EXPECT_FALSE(Checksum::cached(item));
}

} // namespace
