/*
 * Checks the file system helpers: stat results that describe a link and not its target, free names
 * for new files and folders, error texts, and joining and splitting of paths. Name building is
 * first tested as pure text, without touching the disk, and then in temporary folders, where
 * occupied names must be skipped and creation must claim a name of its own. The expected names
 * depend on the interface language, so a guard sets it where that matters.
 */
#include "core/Sys.h"
#include "platform/Utf8Prefix.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"
#include "support/TestLanguage.h"

#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(SysStat, LinksAreNeverFolders)
{
    TempDir dir;
    ::mkdir(dir.file("folder").c_str(), 0755);
    writeFile(dir.file("file"), "12345");
    ::symlink("folder", dir.file("to-folder").c_str());
    ::symlink("missing", dir.file("dangling").c_str());

    const auto folder = Sys::stat(dir.file("folder"));
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->isDir);
    EXPECT_FALSE(folder->isLink);

    const auto link = Sys::stat(dir.file("to-folder"));
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->isLink);
    EXPECT_FALSE(link->isDir);
    EXPECT_EQ(link->size, 6); // the link's own size: its target text

    const auto dangling = Sys::stat(dir.file("dangling"));
    // The target does not exist, yet stat succeeds because it reads the link.
    ASSERT_TRUE(dangling);
    EXPECT_TRUE(dangling->isLink);

    const auto file = Sys::stat(dir.file("file"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size, 5);
    EXPECT_EQ(file->dev, folder->dev);
    EXPECT_FALSE(file->mtime.isNone());

    EXPECT_FALSE(Sys::stat(dir.file("nothing")));
}

TEST(SysUnique, CandidatesInOrder)
{
    // The last three columns are the names for attempts 1, 2 and 3, so numbering starts at (2).
    // Suffixes go before the last dot: archive.tar.gz becomes archive.tar (2).gz. A dot at the
    // very start or end does not begin an extension, so .hidden and notes. get the suffix at the
    // end.
    const struct {
        const char* name;
        bool copySuffix;
        bool english;
        const char* first;
        const char* second;
        const char* third;
    } cases[] = {
        {"report.pdf", false, true, "/d/report.pdf", "/d/report (2).pdf", "/d/report (3).pdf"},
        {"report.pdf", true, true, "/d/report - Copy.pdf", "/d/report - Copy (2).pdf", "/d/report - Copy (3).pdf"},
        {"report.pdf", true, false, "/d/report - Copie.pdf", "/d/report - Copie (2).pdf", "/d/report - Copie (3).pdf"},
        {"archive.tar.gz", false, false, "/d/archive.tar.gz", "/d/archive.tar (2).gz", "/d/archive.tar (3).gz"},
        {"archive.tar.gz", true, true, "/d/archive.tar - Copy.gz", "/d/archive.tar - Copy (2).gz", "/d/archive.tar - Copy (3).gz"},
        {".hidden", false, true, "/d/.hidden", "/d/.hidden (2)", "/d/.hidden (3)"},
        {".hidden", true, true, "/d/.hidden - Copy", "/d/.hidden - Copy (2)", "/d/.hidden - Copy (3)"},
        {"photos.2024", false, true, "/d/photos.2024", "/d/photos (2).2024", "/d/photos (3).2024"},
        {"notes.", false, true, "/d/notes.", "/d/notes. (2)", "/d/notes. (3)"},
        {"Makefile", false, false, "/d/Makefile", "/d/Makefile (2)", "/d/Makefile (3)"},
    };
    for (const auto& c : cases) {
        ScopedLanguage language(c.english);
        // A trailing slash on the folder must not double the separator.
        for (const char* dir : {"/d", "/d/"}) {
            EXPECT_EQ(Sys::uniqueCandidate(dir, c.name, c.copySuffix, 1), c.first);
            EXPECT_EQ(Sys::uniqueCandidate(dir, c.name, c.copySuffix, 2), c.second);
            EXPECT_EQ(Sys::uniqueCandidate(dir, c.name, c.copySuffix, 3), c.third);
        }
    }
    EXPECT_EQ(Sys::uniqueCandidate("/", "report.pdf", false, 1), "/report.pdf");
    EXPECT_EQ(Sys::uniqueCandidate("/", "report.pdf", false, 2), "/report (2).pdf");
    EXPECT_EQ(Sys::uniqueCandidate("", "report.pdf", false, 1), "report.pdf");
}

TEST(SysUnique, NamesShortenedToFitKeepTheirBytes)
{
    // A cut never splits a UTF-8 sequence, and never drops bytes that are no
    // UTF-8: a name in another encoding is kept as it is.
    const struct {
        const char* text;
        size_t bytes;
        const char* expected;
    } cases[] = {
        {"abc\xc3\xa9", 4, "abc"},
        {"\xe2\x82\xac\xe2\x82\xac", 4, "\xe2\x82\xac"},
        {"\xf0\x9f\x98\x80x", 3, ""},
        {"\xc3\x80\x80\x80", 2, "\xc3\x80"},
        {"\xa9\xa9\xa9\xa9", 2, "\xa9\xa9"},
        {"a\x80\x80\x80\x80", 4, "a\x80\x80\x80"},
        {"caf\xe9" "caf\xe9", 4, "caf\xe9"},
        {"short", 9, "short"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Platform::utf8Prefix(c.text, c.bytes), c.expected) << c.text;

    ScopedLanguage language(true);
    const std::string latin(255, '\xa9');
    const std::string copy = Sys::lastComponent(Sys::uniqueCandidate("/d", latin, true, 1));
    // The suffix takes 7 bytes, so 248 of the 255 bytes of the name are kept and the result is
    // again 255 bytes long.
    EXPECT_EQ(copy, latin.substr(0, 255 - 7) + " - Copy");
}

TEST(SysUnique, SkipsOccupiedNamesIncludingDanglingLinks)
{
    TempDir dir;
    writeFile(dir.file("a.txt"), "x");
    ::symlink("nowhere", dir.file("a (2).txt").c_str());
    // a.txt is a file and a (2).txt a link to nothing; both count as taken, which leaves (3).
    EXPECT_EQ(Sys::unique(dir.path(), "a.txt", false), dir.file("a (3).txt"));
    EXPECT_EQ(Sys::unique(dir.path(), "b.txt", false), dir.file("b.txt"));
}

TEST(SysUnique, ExclusiveCreationNeverSharesAName)
{
    TempDir dir;
    std::set<std::string> made;
    for (int i = 0; i < 5; ++i) {
        Sys::CreatedFile file = Sys::createUniqueFile(dir.path(), "new.txt", false);
        // The file comes back open, and the caller has to close its descriptor.
        EXPECT_GE(file.fd, 0);
        ::close(file.fd);
        made.insert(file.path);
    }
    EXPECT_EQ(made.size(), 5u);
    // The first file takes the plain name, so the fifth one is numbered 5.
    EXPECT_TRUE(made.count(dir.file("new (5).txt")));
    // Files and folders share one set of names, so the folder continues after the five files.
    EXPECT_EQ(Sys::createUniqueDir(dir.path(), "new.txt", false), dir.file("new (6).txt"));
    // A dangling link is an occupied name: creation must not write through it.
    ::symlink(dir.file("target").c_str(), dir.file("x.txt").c_str());
    Sys::CreatedFile file = Sys::createUniqueFile(dir.path(), "x.txt", false);
    ::close(file.fd);
    EXPECT_EQ(file.path, dir.file("x (2).txt"));
    EXPECT_FALSE(Sys::stat(dir.file("target")));
    // A missing parent folder is thrown as an error, since no other name could succeed there.
    EXPECT_THROW(Sys::createUniqueFile(dir.file("missing-folder"), "x", false), SysError);
}

TEST(SysErrorText, SystemTextIsTheSameInBothLanguages)
{
    // Made before the guard switches to English, while the tests' usual French applies.
    const SysError french = SysError::fromErrno(5);
    ScopedLanguage english(true);
    const SysError inEnglish = SysError::fromErrno(5);
    EXPECT_EQ(french.code, 5);
    EXPECT_EQ(french.message, inEnglish.message);
    EXPECT_FALSE(french.message.isEmpty());
    // A message of the program's own follows the current language and carries code 0, as no errno
    // lies behind it.
    EXPECT_EQ(SysError::own("Gone", "Parti").message, QStringLiteral("Gone"));
    EXPECT_EQ(SysError::own("Gone", "Parti").code, 0);
}

TEST(SysPaths, JoinParentAndLastComponent)
{
    EXPECT_EQ(Sys::join("/a", "b"), "/a/b");
    EXPECT_EQ(Sys::join("/a/", "b"), "/a/b");
    EXPECT_EQ(Sys::join("/", "b"), "/b");
    EXPECT_EQ(Sys::parent("/a/b"), "/a");
    EXPECT_EQ(Sys::parent("/a"), "/");
    // Trailing slashes are ignored when splitting, and the root has itself as its last component,
    // not an empty name.
    EXPECT_EQ(Sys::parent("/a/b/"), "/a");
    EXPECT_EQ(Sys::lastComponent("/a/b/"), "b");
    EXPECT_EQ(Sys::lastComponent("/"), "/");
}

} // namespace
