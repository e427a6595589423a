/*
 * Checks the texts made for sizes, durations, type names, dates and counts, mostly as tables of a
 * value and its expected text. French is the language in force, and an English check makes a
 * ScopedLanguage that gives French back when its block ends; the braces around these checks
 * therefore matter.
 */
#include "core/Fmt.h"
#include "support/TestLanguage.h"

#include <clocale>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

struct SizeCase {
    int64_t bytes;
    const char* english;
    const char* french;
};

// Names each case after its byte count (in the test list, too).
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.bytes; }

// Three significant digits are kept below 1000 and trailing zeros dropped: 5000000 / 1048576 =
// 4.768 reads "4.77", 2047 / 1024 = 1.999 reads "2". The unit is chosen before rounding, so
// 1048575 stays in KB as "1,024 KB". PB is the largest unit, and -1, the size a folder has, gives
// no text.
const SizeCase sizeCases[] = {
    {-1, "", ""},
    {0, "0 bytes", "0 octet"}, // English counts nothing in the plural
    {1, "1 byte", "1 octet"},
    {2, "2 bytes", "2 octets"},
    {1000, "1,000 bytes", "1 000 octets"},
    {1023, "1,023 bytes", "1 023 octets"},
    {1024, "1 KB", "1 Ko"},
    {1536, "1.5 KB", "1,5 Ko"},
    {2047, "2 KB", "2 Ko"},
    {10 * 1024 - 1, "10 KB", "10 Ko"},
    {10240, "10 KB", "10 Ko"},
    {10752, "10.5 KB", "10,5 Ko"},
    {100 * 1024 - 52, "99.9 KB", "99,9 Ko"},
    {102400, "100 KB", "100 Ko"},
    {1048575, "1,024 KB", "1 024 Ko"},
    {1048576, "1 MB", "1 Mo"},
    {5000000, "4.77 MB", "4,77 Mo"},
    {100000000, "95.4 MB", "95,4 Mo"},
    {1000000000, "954 MB", "954 Mo"},
    {1000LL * 1024 * 1024, "1,000 MB", "1 000 Mo"},
    {1024LL * 1024 * 1024, "1 GB", "1 Go"},
    {1LL << 60, "1,024 PB", "1 024 Po"},
    {std::numeric_limits<int64_t>::max(), "8,192 PB", "8 192 Po"},
};

class FmtSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(FmtSize, BothLanguages)
{
    const SizeCase& c = GetParam();
    {
        ScopedLanguage english(true);
        EXPECT_EQ(Fmt::size(c.bytes).toStdString(), c.english) << c.bytes;
    }
    EXPECT_EQ(Fmt::size(c.bytes).toStdString(), c.french) << c.bytes;
}

INSTANTIATE_TEST_SUITE_P(Table, FmtSize, ::testing::ValuesIn(sizeCases));

// Once a French C locale is active, printf would write "1,50": the formatter must not care.
TEST(FmtLocale, FrenchCLocaleDoesNotChangeNumbers)
{
    // Copied into a string, because the text setlocale returns may be overwritten by the next
    // call; the last line needs it to give the locale back to the tests that follow in this
    // process.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "fr_FR.UTF-8"), nullptr) << "the fr_FR.UTF-8 locale must be installed";
    {
        ScopedLanguage english(true);
        EXPECT_EQ(Fmt::size(1536).toStdString(), "1.5 KB");
        EXPECT_EQ(Fmt::size(5000000).toStdString(), "4.77 MB");
    }
    EXPECT_EQ(Fmt::size(1536).toStdString(), "1,5 Ko");
    EXPECT_EQ(Fmt::duration(3661.5).toStdString(), "1:01:01");
    std::setlocale(LC_ALL, previous.c_str());
}

TEST(FmtDuration, Table)
{
    // The fraction of a second is dropped, and hours appear only from 3600 on: 100000 = 27 * 3600
    // + 46 * 60 + 40. Negative values and NaN read as zero. Huge ones stop at 1e15 seconds, which
    // is 277777777777 hours, 46 minutes and 40 seconds.
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "00:00"},
        {59.9, "00:59"},
        {61, "01:01"},
        {3599, "59:59"},
        {3600, "1:00:00"},
        {100000, "27:46:40"},
        {-5, "00:00"},
        {std::nan(""), "00:00"},
        {-std::numeric_limits<double>::infinity(), "00:00"},
        // Huge values are clamped instead of overflowing the integer conversion.
        {std::numeric_limits<double>::infinity(), "277777777777:46:40"},
        {1e300, "277777777777:46:40"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Fmt::duration(c.seconds).toStdString(), c.text) << c.seconds;
}

TEST(FmtTypeName, Table)
{
    // Only what follows the last dot counts, in capitals. A dot that begins or ends the name gives
    // no extension, and neither does the dot in a folder's name.
    const struct {
        const char* name;
        bool isDir;
        const char* english;
        const char* french;
    } cases[] = {
        {"report.pdf", false, "PDF file", "Fichier PDF"},
        {"archive.tar.gz", false, "GZ file", "Fichier GZ"},
        {"Tool.app", false, "APP file", "Fichier APP"},
        {"photo.JPG", false, "JPG file", "Fichier JPG"},
        {"Makefile", false, "File", "Fichier"},
        {".hidden", false, "File", "Fichier"},
        {"notes.", false, "File", "Fichier"},
        {"photos.2024", true, "Folder", "Dossier"},
    };
    for (const auto& c : cases) {
        {
            ScopedLanguage english(true);
            EXPECT_EQ(Fmt::typeName(std::string(c.name), c.isDir).toStdString(), c.english) << c.name;
        }
        EXPECT_EQ(Fmt::typeName(std::string(c.name), c.isDir).toStdString(), c.french) << c.name;
    }
}

TEST(FmtDate, PatternsAndNoDate)
{
    // 2024-03-05 07:08:09 UTC; the tests run with TZ=UTC.
    const Timestamp when = Timestamp::fromSeconds(1709622489);
    EXPECT_EQ(Fmt::date(when).toStdString(), "05/03/2024 07:08");
    {
        ScopedLanguage english(true);
        EXPECT_EQ(Fmt::date(when).toStdString(), "2024-03-05 07:08");
        EXPECT_TRUE(Fmt::date(Timestamp::none()).isEmpty());
    }
    // Before 1970 the floor of the seconds must be kept (not rounded toward zero).
    EXPECT_EQ(Fmt::date(Timestamp::fromNanoseconds(-1)).toStdString(), "31/12/1969 23:59");
}

TEST(FmtCount, GroupsByThreeInBothLanguages)
{
    EXPECT_EQ(Fmt::count(1234567).toStdString(), "1 234 567");
    EXPECT_EQ(Fmt::count(999).toStdString(), "999");
    // Alive until the test ends, so the French checks have to come before it.
    ScopedLanguage english(true);
    EXPECT_EQ(Fmt::count(1234567).toStdString(), "1,234,567");
    EXPECT_EQ(Fmt::count(-1000).toStdString(), "-1,000");
}

} // namespace
