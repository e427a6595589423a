/*
 * Checks how a typed query becomes a set of conditions, and how those conditions are then applied
 * to an item's name, kind, size and date and, last, to a file's bytes. The first tests are tables
 * of rows run through one loop and touch no disk. The content tests write real files into a
 * temporary folder and call the content check on them, directly or through a walk of the folder.
 * Queries are built against one fixed clock, so relative dates give the same answer on every run.
 * Two content tests also watch how a file is opened or read, not just the answer.
 */
#include "support/ScopedState.h"
#include "tools/SafeReader.h"
#include "tools/SearchQuery.h"
#include "tools/SearchWalk.h"
#include "tools/TextFold.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTimeZone>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Milliseconds times 1,000,000 give nanoseconds, and the 64-bit product only holds dates from
// about 1677 to 2262. Pass dates inside that range; expected values beyond it are written as
// Timestamp::latest() or Timestamp::earliest().
Timestamp at(const QDateTime& when) { return Timestamp::fromNanoseconds(when.toMSecsSinceEpoch() * 1'000'000); }

// Local time, as are the expected dates below, so the tests do not depend on the machine's time
// zone. The hour is not midnight on purpose of the checks: "dm:today" must give 00:00 while
// "dm:7d" keeps 14:30.
const QDateTime clock = QDateTime(QDate(2024, 6, 15), QTime(14, 30, 0));

// Only the space separates terms, so "a\tb" stays one term. Quotes are dropped and keep the spaces
// between them, also in the middle of a term; an unclosed quote runs to the end of the text, and
// an empty pair yields no term at all.
TEST(SearchQueryTokens, SpacesQuotesAndUnclosedQuotes)
{
    struct Case {
        QString text;
        QStringList terms;
    };
    const std::vector<Case> cases = {
        {QString(), {}},
        {QStringLiteral("   "), {}},
        {QStringLiteral("a  b"), {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("\"my file\" x"), {QStringLiteral("my file"), QStringLiteral("x")}},
        {QStringLiteral("content:\"hello world\""), {QStringLiteral("content:hello world")}},
        {QStringLiteral("\"a b ext:pdf"), {QStringLiteral("a b ext:pdf")}},
        {QStringLiteral("a\tb"), {QStringLiteral("a\tb")}},
        {QStringLiteral("\"\" x"), {QStringLiteral("x")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SearchQuery::tokens(c.text), c.terms) << c.text.toStdString();
}

TEST(SearchQuerySize, ValuesUnitsAndBadValues)
{
    struct Case {
        const char* text;
        // An empty optional means the text was refused, which is not the same as a size of 0.
        std::optional<int64_t> bytes;
    };
    // Units count in 1024s and take a comma or a point: "1,5mo" is 1.5 x 1,048,576 = 1,572,864.
    // Without a unit the number must be whole, so "1.5" is refused, and "t" alone is no unit
    // though "k" and "m" are. One sign at most is read. The result must fit in 64 bits: INT64_MAX
    // passes, while 8388608tb is 2^23 x 2^40 = 2^63, one too many.
    const std::vector<Case> cases = {
        {"10mb", 10'485'760},
        {"1,5mo", 1'572'864},
        {"1.5m", 1'572'864},
        {"1.5k", 1'536},
        {"1.5KB", 1'536},
        {"2go", 2'147'483'648},
        {"1tb", 1'099'511'627'776},
        {"500", 500},
        {"+500", 500},
        {"-5", -5},
        {"7b", 7},
        {"7o", 7},
        {"1e3kb", 1'024'000},
        {"9223372036854775807", INT64_MAX},
        {"1.5", std::nullopt},
        {"", std::nullopt},
        {"b", std::nullopt},
        {"kb", std::nullopt},
        {"1t", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"5 kb", std::nullopt},
        {"++5", std::nullopt},
        {"+-5", std::nullopt},
        {"+-0", std::nullopt},
        {"+-0.5b", std::nullopt},
        {"+-1kb", std::nullopt},
        {"-+1kb", std::nullopt},
        {"+0.5kb", 512},
        {"9223372036854775808", std::nullopt},
        {"99999999tb", std::nullopt},
        {"8388608tb", std::nullopt}, // exactly 2^63 bytes
        {"nanb", std::nullopt},
        {"infkb", std::nullopt},
        {"-infmb", std::nullopt},
        {"1e400kb", std::nullopt},
        {"0x10kb", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SearchQuery::size(QString::fromUtf8(c.text)), c.bytes) << c.text;
}

// Each row gives the whole state expected after parsing, so a term that also changed a field it
// should leave alone fails here too.
TEST(SearchQueryParse, TermsSetTheirFields)
{
    struct Case {
        const char* text;
        std::set<std::string> exts;
        // -1 means no bound. 0 is a real bound: "size:empty" is stored as a maximum of 0.
        int64_t minSize;
        int64_t maxSize;
        QStringList words;
        size_t wildcards;
        bool filesOnly;
        bool foldersOnly;
        QString content;
    };
    // A size needs <, > or a range; "size:10mb" alone sets nothing. A later bad value clears the
    // bound set before it, as "size:<1kb size:<bad" shows. Terms add up even when they exclude
    // each other: large and small together give a minimum of 104,857,600 and a maximum of 102,400.
    // "size:>10 mb" splits at the space into a 10-byte minimum and the word "mb". "file:" takes no
    // value, so "file:x" is an ordinary word.
    const std::vector<Case> cases = {
        {"ext:.JPG;png;", {"jpg", "png"}, -1, -1, {}, 0, false, false, {}},
        {"EXT:pdf", {"pdf"}, -1, -1, {}, 0, false, false, {}},
        {"ext:", {}, -1, -1, {}, 0, false, false, {}},
        {"type:Image", {"jpg", "jpeg", "png", "gif", "bmp", "tif", "tiff", "webp", "heic", "avif", "svg", "ico", "raw",
                        "cr2", "nef", "arw", "dng", "psd"}, -1, -1, {}, 0, false, false, {}},
        {"type:pictures", {}, -1, -1, {}, 0, false, false, {}},
        {"type:app;archive", {"app", "pkg", "dmg", "command", "zip", "7z", "rar", "tar", "gz", "tgz", "bz2", "xz", "zst",
                              "iso"}, -1, -1, {}, 0, false, false, {}},
        {"size:>10mb", {}, 10'485'760, -1, {}, 0, false, false, {}},
        {"size:>1,5mo", {}, 1'572'864, -1, {}, 0, false, false, {}},
        {"size:<500", {}, -1, 500, {}, 0, false, false, {}},
        {"size:1mb..2mb", {}, 1'048'576, 2'097'152, {}, 0, false, false, {}},
        {"size:..5mb", {}, -1, 5'242'880, {}, 0, false, false, {}},
        {"size:1mb..", {}, 1'048'576, -1, {}, 0, false, false, {}},
        {"size:10mb", {}, -1, -1, {}, 0, false, false, {}},
        {"size:>10 mb", {}, 10, -1, {QStringLiteral("mb")}, 0, false, false, {}},
        {"size:large size:small", {}, 104'857'600, 102'400, {}, 0, false, false, {}},
        {"size:empty", {}, -1, 0, {}, 0, false, false, {}},
        {"size:<1kb size:<bad", {}, -1, -1, {}, 0, false, false, {}},
        {"size:>99999999tb", {}, -1, -1, {}, 0, false, false, {}},
        {"size:>nanb", {}, -1, -1, {}, 0, false, false, {}},
        {"size:<+-0.5b", {}, -1, -1, {}, 0, false, false, {}},
        {"size:<+-0", {}, -1, -1, {}, 0, false, false, {}},
        {"size:+-1..+-2", {}, -1, -1, {}, 0, false, false, {}},
        {"file: folder:", {}, -1, -1, {}, 0, true, true, {}},
        {"file:x", {}, -1, -1, {QStringLiteral("file:x")}, 0, false, false, {}},
        {"Content:Hello", {}, -1, -1, {}, 0, false, false, QStringLiteral("Hello")},
        {"*.png IMG_????.jpg report", {}, -1, -1, {QStringLiteral("report")}, 2, false, false, {}},
        {"\"my file\"", {}, -1, -1, {QStringLiteral("my file")}, 0, false, false, {}},
    };
    for (const Case& c : cases) {
        const SearchQuery q(QString::fromUtf8(c.text), clock);
        // Adds the query text to any failure below, since the expectations themselves do not say
        // which row they belong to.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(q.exts, c.exts);
        EXPECT_EQ(q.minSize, c.minSize);
        EXPECT_EQ(q.maxSize, c.maxSize);
        EXPECT_EQ(q.words, c.words);
        EXPECT_EQ(q.wildcards.size(), c.wildcards);
        EXPECT_EQ(q.filesOnly, c.filesOnly);
        EXPECT_EQ(q.foldersOnly, c.foldersOnly);
        EXPECT_EQ(q.content, c.content);
        // isEmpty() must agree with the fields: it is true only if none of them holds a condition.
        // The date is left out of this sum because no row has a "dm:" term; a row with one would
        // need it added.
        EXPECT_EQ(q.isEmpty(), c.exts.empty() && c.minSize < 0 && c.maxSize < 0 && c.words.isEmpty() && !c.wildcards
                                   && !c.filesOnly && !c.foldersOnly && c.content.isEmpty());
    }
}

// A known prefix with an unusable value adds no condition and does not fall back to a plain word.
// Otherwise "type:nothing" would look for names holding that text.
TEST(SearchQueryParse, EmptyQueries)
{
    for (const char* text : {"", "   ", "ext:", "type:nothing", "size:10mb", "dm:yesterday", "\"\""})
        EXPECT_TRUE(SearchQuery(QString::fromUtf8(text), clock).isEmpty()) << text;
}

TEST(SearchQueryDates, ReadAgainstTheInjectedClock)
{
    struct Case {
        const char* text;
        // Empty when the term must leave the query without any date condition.
        std::optional<Timestamp> from;
    };
    const Timestamp midnight = at(QDateTime(QDate(2024, 6, 15), QTime(0, 0)));
    // A day count goes back from the clock and keeps its time of day, so a negative count lies in
    // the future. A year or a month stands for its first day at midnight. ">" is accepted before a
    // calendar date but not before a day count, and "<" is refused. Counts of moderate size are
    // clamped: 106,000 days are about 290 years, which from 2024 passes 2262, and 130,000 days
    // back pass 1677. Counts far larger, such as 99999999999999d, are refused instead.
    const std::vector<Case> cases = {
        {"dm:today", midnight},
        {"dm:aujourdhui", midnight},
        {"DM:TODAY", midnight},
        {"dm:7d", at(clock.addDays(-7))},
        {"dm:7j", at(clock.addDays(-7))},
        {"dm:-2d", at(clock.addDays(2))},
        {"dm:+2d", at(clock.addDays(-2))},
        {"dm:>2024-03", at(QDateTime(QDate(2024, 3, 1), QTime(0, 0)))},
        {"dm:2024", at(QDateTime(QDate(2024, 1, 1), QTime(0, 0)))},
        {"dm:2023-12-24", at(QDateTime(QDate(2023, 12, 24), QTime(0, 0)))},
        // Dates a timestamp cannot hold (before 1677, after 2262) are the end they lie beyond.
        {"dm:3000", Timestamp::latest()},
        {"dm:2263", Timestamp::latest()},
        {"dm:-106000d", Timestamp::latest()},
        {"dm:1600", Timestamp::earliest()},
        {"dm:1677-01", Timestamp::earliest()},
        {"dm:130000d", Timestamp::earliest()},
        {"dm:+-1d", std::nullopt},
        {"dm:++1d", std::nullopt},
        {"dm:yesterday", std::nullopt},
        {"dm:>7d", std::nullopt},
        {"dm:<2024", std::nullopt},
        {"dm:2024-13", std::nullopt},
        {"dm:-9223372036854775808d", std::nullopt},
        {"dm:9223372036854775807d", std::nullopt},
        {"dm:99999999999999d", std::nullopt},
        {"dm:9223372036854775808d", std::nullopt},
    };
    for (const Case& c : cases) {
        const SearchQuery q(QString::fromUtf8(c.text), clock);
        SCOPED_TRACE(c.text);
        // Must be an ASSERT: the next lines read the optional, which would be undefined if only
        // the expected side had a value.
        ASSERT_EQ(q.from.has_value(), c.from.has_value());
        if (c.from) {
            EXPECT_EQ(*q.from, *c.from);
        }
    }
    // A file of today against dates beyond either end.
    for (const char* later : {"dm:3000", "dm:-106000d"})
        EXPECT_FALSE(SearchQuery(QString::fromUtf8(later), clock).matches("a", false, 1, at(clock))) << later;
    // A bound at the earliest end lets today's file through, while one at the latest end must
    // still shut it out. Dropping the condition instead of clamping it would break the loop above.
    for (const char* earlier : {"dm:1600", "dm:130000d"})
        EXPECT_TRUE(SearchQuery(QString::fromUtf8(earlier), clock).matches("a", false, 1, at(clock))) << earlier;
    // The bound is inclusive.
    const SearchQuery week(QStringLiteral("dm:7d"), clock);
    // Exactly seven days old still matches; the next line takes one second more and fails.
    EXPECT_TRUE(week.matches("a", false, 1, at(clock.addDays(-7))));
    EXPECT_FALSE(week.matches("a", false, 1, at(clock.addDays(-7).addSecs(-1))));
    // An item without a date fails a date condition rather than passing as if it were recent.
    EXPECT_FALSE(week.matches("a", false, 1, Timestamp::none()));
}

// All conditions of a query must hold at once. The first three rows change one thing at a time:
// the full match, then a wrong extension, then 1025 bytes against a limit of 1024.
TEST(SearchQueryMatch, NamesKindsSizesAndFolders)
{
    struct Case {
        const char* query;
        const char* name;
        bool isDir;
        int64_t size;
        bool expected;
    };
    // Words match anywhere in a name and in any order, but a pattern must cover the whole name:
    // "report*" does not match "my report". Case and accents are ignored on both sides, whether an
    // accent is composed or not. Folders fail any size or extension condition. The leading dot of
    // ".pdf" starts no extension, and of "a.tar.gz" only the last part counts. A content condition
    // is not judged here, so a folder passes it.
    const std::vector<Case> cases = {
        {"photo ext:txt size:<1kb", "Photo-01.txt", false, 7, true},
        {"photo ext:txt size:<1kb", "photo-02.bin", false, 7, false},
        {"photo ext:txt size:<1kb", "photo-03.txt", false, 1025, false},
        {"cafe", "Café.txt", false, 1, true},
        {"cafe", "Cafe\xcc\x81.txt", false, 1, true}, // decomposed é
        {"CAFÉ", "cafe.txt", false, 1, true},
        {"Cafe\xcc\x81", "CAFÉ", false, 1, true},
        {"*.png", "Photo.PNG", false, 1, true},
        {"*.png", "photo.png.bak", false, 1, false},
        {"IMG_????.jpg", "img_1234.JPG", false, 1, true},
        {"IMG_????.jpg", "IMG_12345.jpg", false, 1, false},
        {"report*", "Report 2024.pdf", false, 1, true},
        {"report*", "my report", false, 1, false},
        {"*é*", "cafe", false, 1, true},
        {"a*b*c", "axxbyyc", true, 0, true},
        {"a*b*c", "axxbyy", false, 0, false},
        {"ext:pdf", "folder.pdf", true, 0, false},
        {"ext:pdf", "a.PDF", false, 1, true},
        {"ext:pdf", ".pdf", false, 1, false},
        {"ext:gz", "a.tar.gz", false, 1, true},
        {"size:<1gb", "docs", true, 0, false},
        {"size:empty", "zero", false, 0, true},
        {"size:empty", "one", false, 1, false},
        {"size:empty", "dir", true, 0, false},
        {"size:large", "big", false, 104'857'600, true},
        {"size:large", "big", false, 104'857'599, false},
        {"size:1kb..2kb", "x", false, 1024, true},
        {"size:1kb..2kb", "x", false, 2048, true},
        {"size:1kb..2kb", "x", false, 2049, false},
        {"file:", "dir", true, 0, false},
        {"file:", "f", false, 0, true},
        {"folder:", "f", false, 0, false},
        {"folder:", "dir", true, 0, true},
        {"file: folder:", "dir", true, 0, false},
        {"file: folder:", "f", false, 0, false},
        {"content:hello", "dir", true, 0, true},
        {"a b", "b-a", false, 0, true},
        {"a b", "a", false, 0, false},
    };
    for (const Case& c : cases) {
        const SearchQuery q(QString::fromUtf8(c.query), clock);
        // The date given has no influence on these rows, as no query among them has a "dm:" term.
        EXPECT_EQ(q.matches(c.name, c.isDir, c.size, at(clock)), c.expected) << c.query << " / " << c.name;
    }
}

// * stands for any run of characters, the empty one included, and ? for exactly one. Brackets have
// no special meaning: "[ab]" matches only itself. The row with four stars ends in a letter the
// text never has, so every way of placing the stars fails.
TEST(TextFoldGlob, PatternsOnFoldedText)
{
    struct Case {
        const char* pattern;
        const char* text;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"", "", true},    {"*", "", true},        {"?", "", false},       {"a?c", "abc", true},
        {"a?c", "ac", false}, {"**a", "a", true},  {"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {"?é", "xé", true}, {"é", "e\xcc\x81", true}, {"[ab]", "a", false}, {"[ab]", "[ab]", true},
    };
    for (const Case& c : cases) {
        // The text is folded from bytes and the pattern from a QString, as the two come from
        // different sources. The rows with é pass only if both routes end in the same characters.
        std::u32string text;
        TextFold::foldBytes(c.text, text);
        EXPECT_EQ(TextFold::globMatch(TextFold::fold(QString::fromUtf8(c.pattern)), text), c.expected)
            << c.pattern << " / " << c.text;
    }
}

// Gives each test its own temporary folder, since a fixture object is built anew for every test.
class SearchContentTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string file(const std::string& name, const std::string& bytes)
    {
        const std::string path = dir.path().toStdString() + "/" + name;
        // The stream is a temporary that closes at the end of this statement, so the bytes are in
        // the file before the path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Gives the size of the item itself, so for a link not that of its target. The struct starts
    // zeroed, which makes a failed lstat count as 0.
    static int64_t sizeOf(const std::string& path)
    {
        struct stat st {};
        ::lstat(path.c_str(), &st);
        return int64_t(st.st_size);
    }
};

// Unlike names, contents keep their accents: "cafe" does not find "café", while "CAFÉ" does.
TEST_F(SearchContentTest, CaseButNotAccentsAndBothDecodings)
{
    const std::string ascii = file("a.txt", "Say Hello World\n");
    const std::string utf8 = file("u.txt", "un caf\xc3\xa9 noir");
    // A lone E9 byte before a space is not valid UTF-8, so this text can only be found when it is
    // read as Latin-1.
    const std::string latin1 = file("l.txt", "un caf\xe9 noir");
    const std::string kelvin = file("k.txt", "273 \xe2\x84\xaa"); // KELVIN SIGN folds to k
    struct Case {
        const char* query;
        std::string path;
        bool expected;
    };
    // The quotes may enclose the whole term, prefix included. The last row has no content
    // condition and is therefore true whatever the file holds.
    const std::vector<Case> cases = {
        {"content:hello", ascii, true},     {"content:HELLO", ascii, true},
        {"\"content:hello world\"", ascii, true}, {"content:bye", ascii, false},
        {"content:café", utf8, true},       {"content:CAFÉ", utf8, true},
        {"content:cafe", utf8, false},      {"content:café", latin1, true},
        {"content:noir", latin1, true},     {"content:k", kelvin, true},
        {"ext:txt", ascii, true},
    };
    for (const Case& c : cases) {
        const SearchQuery q(QString::fromUtf8(c.query), clock);
        EXPECT_EQ(q.contentMatches(c.path, sizeOf(c.path)), c.expected) << c.query << " in " << c.path;
    }
}

// The cases that must be false are paired with a readable file that holds the term, so a refusal
// cannot be confused with a term that is simply absent.
TEST_F(SearchContentTest, LargeFilesUnreadableAndSpecialFiles)
{
    const SearchQuery q(QStringLiteral("content:needle"), clock);
    // Sparse files: the limit is judged on the size, the one below it is read.
    for (const auto& [name, size, expected] :
         {std::tuple{"at.bin", int64_t(52'428'800), false}, std::tuple{"below.bin", int64_t(52'428'799), true}}) {
        const std::string path = dir.path().toStdString() + "/" + name;
        std::ofstream(path, std::ios::binary) << "needle";
        // Lengthens the six bytes with a hole up to the wanted size, so 50 MB take next to no disk
        // space. The term stays at the very start of both files, so only the size can make the
        // first one fail.
        ASSERT_EQ(::truncate(path.c_str(), size), 0);
        EXPECT_EQ(q.contentMatches(path, size), expected) << name;
    }
    // A FIFO without a writer, a link to it and a link to a readable file are refused at once.
    const std::string fifo = dir.path().toStdString() + "/fifo";
    // A plain open for reading on a FIFO waits until a writer comes. If the check did that, this
    // test would hang rather than fail.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string good = file("good.txt", "needle");
    const std::string linkToFifo = dir.path().toStdString() + "/to-fifo";
    const std::string linkToGood = dir.path().toStdString() + "/to-good";
    ASSERT_EQ(::symlink(fifo.c_str(), linkToFifo.c_str()), 0);
    ASSERT_EQ(::symlink(good.c_str(), linkToGood.c_str()), 0);
    EXPECT_FALSE(q.contentMatches(fifo, 0));
    EXPECT_FALSE(q.contentMatches(linkToFifo, 0));
    // The target is readable and holds the term; false here shows that links are not followed.
    EXPECT_FALSE(q.contentMatches(linkToGood, 0));
    EXPECT_FALSE(q.contentMatches(dir.path().toStdString() + "/missing", 6));
    // The same file under its own path matches, so the refusal above came from the link.
    EXPECT_TRUE(q.contentMatches(good, 6));
    // A set token reads nothing.
    auto token = std::make_shared<CancelToken>();
    token->cancel();
    EXPECT_FALSE(q.contentMatches(good, 6, token));
    // No content condition: true without reading.
    EXPECT_TRUE(SearchQuery(QStringLiteral("x"), clock).contentMatches(fifo, 0));
}


// A FIFO named like a text file, with a program about to write into it, is
// refused by its type alone: opened even for an instant, it would let the
// writer go on into a pipe that nobody reads.
TEST_F(SearchContentTest, AContentSearchNeverOpensAFifo)
{
    const std::string fifo = dir.path().toStdString() + "/notes.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string good = file("good.txt", "needle");
    // Non-blocking, so that reading an empty queue returns -1 at once instead of waiting for an
    // event.
    const int notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(notify, 0);
    // The watch must be in place before the walk starts, as earlier opens are not reported.
    ASSERT_GE(::inotify_add_watch(notify, fifo.c_str(), IN_OPEN), 0);
    char events[4096];
    // An O_PATH descriptor only refers to the file and does not open it for reading, so it may be
    // used to learn a file's type. If it raised an open event as well, the test could not tell the
    // two apart, hence the trial and the skip below.
    const int probe = ::open(fifo.c_str(), O_PATH | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    ::close(probe);
    if (::read(notify, events, sizeof events) > 0) {
        ::close(notify);
        GTEST_SKIP() << "this kernel reports O_PATH opens";
    }

    const SearchQuery q(QStringLiteral("content:needle"), clock);
    std::vector<std::string> found;
    // The callback may come several times and appends without a lock; the list is read as soon as
    // run() returns.
    SearchWalk::run(dir.path().toStdString(), q, true, std::make_shared<CancelToken>(), std::chrono::hours(1),
                    [&](std::vector<SearchWalk::Found> batch, int64_t, bool) {
                        for (const SearchWalk::Found& f : batch)
                            found.push_back(f.path);
                    });
    EXPECT_EQ(found, std::vector<std::string>{good});
    // The direct call must refuse it too. The path is absolute, so the folder descriptor plays no
    // part.
    EXPECT_FALSE(q.contentMatchesAt(AT_FDCWD, fifo.c_str(), 0, nullptr));
    // -1 means the queue is still empty. The trial above left no event behind, so one found here
    // would come from the search.
    EXPECT_LT(::read(notify, events, sizeof events), 0) << "the FIFO was opened";
    ::close(notify);
}


// Files of several read chunks: a term cut by a chunk's end, the decoded
// readings that need the whole text again, and a text that never holds the
// term though the term's first letter comes back all the time.
TEST_F(SearchContentTest, FilesOfSeveralChunks)
{
    const size_t chunk = size_t(SafeReader::chunkSize);
    // Four bytes short of a chunk and made of the term's first letter. What follows starts just
    // before the chunk's end: "Need" falls in the first chunk and "leWord" in the second.
    const std::string filler(chunk - 4, 'n');
    const std::string cut = file("cut.txt", filler + "NeedleWord" + filler);
    // Here é itself is cut: "caf" and its first byte fill the last four bytes of the third chunk,
    // and its second byte opens the fourth.
    const std::string kelvin = file("kelvin.txt", filler + std::string(2 * chunk, 'e') + "caf\xc3\xa9 \xe2\x84\xaa");
    // The only byte that is not UTF-8 is the last one of the file, well after the first chunk has
    // passed as plain ASCII.
    const std::string latin1 = file("latin1.txt", std::string(chunk + 10, 'n') + "caf\xe9");
    // Ends one letter short of the term, so a partial match at the end of the file must not count.
    const std::string plain = file("plain.txt", std::string(3 * chunk, 'n') + "needlewor");
    struct Case {
        const char* query;
        std::string path;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"content:needleword", cut, true},   {"content:NEEDLEWORD", cut, true},
        {"content:needlewords", cut, false}, {"content:k", kelvin, true},
        {"content:café", kelvin, true},      {"content:cafe", kelvin, false},
        {"content:CAFÉ", latin1, true},      {"content:needleword", plain, false},
    };
    for (const Case& c : cases) {
        const SearchQuery q(QString::fromUtf8(c.query), clock);
        EXPECT_EQ(q.contentMatches(c.path, sizeOf(c.path)), c.expected) << c.query << " in " << c.path;
    }
}

// The token is looked at before every chunk: set during the first read, it
// stops the search before the second, though the term is further on.
TEST_F(SearchContentTest, TokenSetDuringTheReadStopsAtTheNextChunk)
{
    const std::string path = file("big.txt", std::string(3 * size_t(SafeReader::chunkSize), 'n') + "needleword");
    // Static because the replacement read is a plain function pointer: its lambda cannot capture
    // anything.
    static std::shared_ptr<CancelToken> token;
    static int reads;
    // Set again here, since statics keep their values if the test is repeated in one process.
    token = std::make_shared<CancelToken>();
    reads = 0;
    // Starts as true, so the false expected below can only come from the search.
    bool found = true;
    {
        // The block limits the replacement to this one search.
        ScopedValue cancelling(SafeReader::readFunction, [](int fd, void* buffer, size_t size) -> ssize_t {
            ++reads;
            token->cancel();
            // The first read still delivers its real bytes, so it is the token and not a read
            // error that ends the search.
            return ::read(fd, buffer, size);
        });
        found = SearchQuery(QStringLiteral("content:needleword"), clock).contentMatches(path, sizeOf(path), token);
    }
    EXPECT_FALSE(found);
    // Without the stop it would take at least four reads, as the term begins after three full
    // chunks.
    EXPECT_EQ(reads, 1);
    // The same file without a token does match, which shows that the term was there to be found.
    EXPECT_TRUE(SearchQuery(QStringLiteral("content:needleword"), clock).contentMatches(path, sizeOf(path)));
}

} // namespace
