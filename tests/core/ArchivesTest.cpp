/*
 * Builds small archives in a scratch folder and checks what the Archives functions make of them:
 * which names count as archives, how member paths are normalised, what a listing shows and what an
 * extraction writes. Most tests write an archive with the fixture, read it back through entries or
 * list, and compare sorted names or a map by path. list answers a missing folder or an unreadable
 * archive with nullopt, where entries throws SysError. Listings are cached by the archive's date
 * and size, so a test that rewrites a file in place has to control both.
 */
#include "ArchiveFixture.h"
#include "core/ArchiveReader.h"
#include "core/Archives.h"
#include "core/SysError.h"
#include "support/TestLanguage.h"

#include <algorithm>
#include <archive.h>
#include <map>
#include <unistd.h>

namespace {

// Entries sharing a path collapse into the last one, so a size check on the result counts distinct
// paths, not entries.
std::map<std::string, Archives::Entry> byPath(const std::vector<Archives::Entry>& entries)
{
    std::map<std::string, Archives::Entry> out;
    for (const Archives::Entry& e : entries)
        out[e.path] = e;
    return out;
}

// Sorting frees the comparisons from the order of the listing. A nullopt comes out as an empty
// vector, just like an empty folder, so a test that must tell the two apart checks has_value
// itself.
std::vector<std::string> names(const std::optional<FileItems>& items)
{
    std::vector<std::string> out;
    if (items)
        for (const FileItemPtr& item : *items)
            out.push_back(item->name);
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(Archives, IsArchiveJudgesTheNameAlone)
{
    // The last component decides: "/a.zip/b.txt" fails on its ".txt", while a trailing slash is
    // tolerated. A bare ".gz" or ".xz" is one compressed file and does not count, but ".tar.gz"
    // does; "zip" without a dot is only a name.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Photos.ZIP", true},   {"a.TAR.GZ", true},      {"x.tar.lzma", true}, {"/x/y/backup.tgz", true},
        {"book.epub", true},    {"disk.iso", true},      {"a.tar.z", true},    {"x.txt", false},
        {"readme.gz", false},   {"notes.xz", false},     {"zip", false},       {"/a.zip/b.txt", false},
        {"archive.zip/", true}, {"a.tar.gz.txt", false}, {"", false}};
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(Archives::isArchive(name), expected) << name;
    // Pins the number of extensions, so adding or removing one has to be reflected here.
    EXPECT_EQ(Archives::exts().size(), 23u);
}

TEST(Archives, CleanNormalisesAndRejectsClimbing)
{
    // One ".." component refuses the whole path, even in "a/../b", which would resolve to "b"
    // without leaving the root. "..a" and "b.." merely contain dots and pass. A path with nothing
    // left after normalising, such as "/" or "./", gives nullopt too.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"/a/./b", "a/b"},
        {"./d/e/", "d/e"},
        {"a//b", "a/b"},
        {"../../etc/passwd", std::nullopt},
        {"a/../b", std::nullopt},
        {"", std::nullopt},
        {"/", std::nullopt},
        {"./", std::nullopt},
        {"..a/b..", "..a/b.."},
        // A backslash is a byte of the name: no folder, no climbing.
        {"dir\\sub\\", "dir\\sub\\"},
        {"a\\..\\b", "a\\..\\b"},
        {"..\\evil", "..\\evil"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(Archives::clean(input), expected) << input;
}

TEST(Archives, SplitFindsTheFirstArchiveFileOnThePath)
{
    Scratch s;
    ::mkdir((s / "x").c_str(), 0755);
    // The contents are no zip and c.tar below is empty: split has to decide from the name and the
    // kind of file on disk, without opening the archive.
    writeFile(s / "x/a.zip", "not read here");
    ::mkdir((s / "f.zip").c_str(), 0755);
    ::mkdir((s / "f.zip/b").c_str(), 0755);
    writeFile(s / "f.zip/b/c.tar", "");
    ::symlink((s / "x/a.zip").c_str(), (s / "l.zip").c_str());

    struct Case {
        std::string path;
        // The archive's path and the member path inside it, empty for the archive's own root;
        // nullopt when the path leads into no archive.
        std::optional<std::pair<std::string, std::string>> expected;
    };
    const std::string root = s.path();
    const std::vector<Case> cases = {
        {root + "/x/a.zip", std::pair{root + "/x/a.zip", ""}},
        {root + "/x/a.zip/b/c", std::pair{root + "/x/a.zip", "b/c"}},
        {root.substr(1) + "/x//a.zip/b/", std::pair{root + "/x/a.zip", "b"}}, // relative, doubled and trailing slashes
        {root + "/f.zip/b/c.tar/in", std::pair{root + "/f.zip/b/c.tar", "in"}}, // a folder named like an archive is walked through
        {root + "/f.zip/b", std::nullopt},
        {root + "/l.zip/b", std::nullopt},       // a link to an archive is not browsed
        {root + "/missing.zip/b", std::nullopt}, // an archive name that does not exist ends the walk
        {root, std::nullopt},
        {"/", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<Archives::Location> got = Archives::split(c.path);
        // Must stop the test on a mismatch: the checks below dereference c.expected as soon as got
        // has a value.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.path;
        if (got) {
            EXPECT_EQ(got->archive, c.expected->first) << c.path;
            EXPECT_EQ(got->inner, c.expected->second) << c.path;
        }
    }
}

TEST(Archives, ListingShowsImpliedFoldersAndDirectChildren)
{
    Scratch s;
    const std::string zip = s / "deep.zip";
    writeArchive(zip, Kind::Zip, {file("d/e/f.txt", "un"), file(".hidden", "h"), dir("empty/")});

    const std::map<std::string, Archives::Entry> all = byPath(Archives::entries(zip));
    // Three members are stored, but five entries come back: "d" and "d/e" are implied by the path
    // of f.txt.
    ASSERT_EQ(all.size(), 5u);
    EXPECT_TRUE(all.at("d").isDir);
    // An implied folder has no header of its own to take values from, so its size is -1 and its
    // date is none.
    EXPECT_EQ(all.at("d").size, -1);
    EXPECT_TRUE(all.at("d").date.isNone());
    EXPECT_TRUE(all.at("d/e").isDir);
    EXPECT_EQ(all.at("d/e/f.txt").size, 2);
    EXPECT_EQ(all.at("d/e/f.txt").date, Timestamp::fromSeconds(1'000'000'000));

    EXPECT_EQ(names(Archives::list(zip, "")), (std::vector<std::string>{".hidden", "d", "empty"}));
    EXPECT_EQ(names(Archives::list(zip, "d")), (std::vector<std::string>{"e"}));
    const std::optional<FileItems> leaf = Archives::list(zip, "d/e");
    ASSERT_TRUE(leaf && leaf->size() == 1);
    const FileItem& f = *leaf->front();
    // The item's path is the archive's path with the member path appended, the form that split
    // takes apart again.
    EXPECT_EQ(f.path, zip + "/d/e/f.txt");
    EXPECT_FALSE(f.isDir);
    EXPECT_EQ(f.size, 2);

    const std::optional<FileItems> top = Archives::list(zip, "");
    for (const FileItemPtr& item : *top)
        EXPECT_EQ(item->isHidden, item->name == ".hidden") << item->name;

    // An existing empty folder lists empty; a file member or a missing path is no folder.
    ASSERT_TRUE(Archives::list(zip, "empty").has_value());
    EXPECT_TRUE(Archives::list(zip, "empty")->empty());
    // nullopt rather than an empty list lets a caller tell "not a folder" from "a folder with
    // nothing in it".
    EXPECT_FALSE(Archives::list(zip, "d/e/f.txt").has_value());
    EXPECT_FALSE(Archives::list(zip, "nowhere").has_value());
}

TEST(Archives, LaterMemberWinsAndExplicitFolderReplacesImplied)
{
    Scratch s;
    const std::string tgz = s / "twice.tar.gz";
    // "a/x.txt" and "./a/x.txt" normalise to the same path, so the second replaces the first: 7
    // bytes for "second!" instead of 5. The folder "a" is stored after its files, when it has
    // already been implied, and must still bring its own date.
    writeArchive(tgz, Kind::TarGz,
                 {file("a/x.txt", "first"), file("./a/x.txt", "second!", 2'000'000'000), dir("a")});
    const std::map<std::string, Archives::Entry> all = byPath(Archives::entries(tgz));
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all.at("a/x.txt").size, 7);
    EXPECT_EQ(all.at("a/x.txt").date, Timestamp::fromSeconds(2'000'000'000));
    EXPECT_FALSE(all.at("a").date.isNone());
}

TEST(Archives, LinksAndClimbingMembersAreNotListed)
{
    Scratch s;
    const std::string tgz = s / "bad.tar.gz";
    // The hard link is left out as well, because what it names is a symbolic link and not a listed
    // file. "/abs/y" is kept: its leading slash is dropped and "abs" becomes an implied folder.
    writeArchive(tgz, Kind::TarGz,
                 {file("ok.txt", "ok"), symlinkMember("link", "/etc/passwd"), file("../evil", "x"),
                  file("sub/../../evil2", "x"), hardlink("to-link", "link"), file("/abs/y", "y")});
    EXPECT_EQ(names(Archives::list(tgz, "")), (std::vector<std::string>{"abs", "ok.txt"}));
    EXPECT_EQ(names(Archives::list(tgz, "abs")), (std::vector<std::string>{"y"}));
}

TEST(Archives, HardLinksListWithTheirTargetsSize)
{
    Scratch s;
    // Tar stores the data with the first name; cpio's newc with the last link.
    const std::string tar = s / "links.tar";
    writeArchive(tar, Kind::Pax, {file("a.txt", "hello"), hardlink("b.txt", "a.txt")});
    std::map<std::string, Archives::Entry> all = byPath(Archives::entries(tar));
    EXPECT_EQ(all.at("a.txt").size, 5);
    EXPECT_EQ(all.at("b.txt").size, 5);
    EXPECT_FALSE(all.at("b.txt").isDir);

    const std::string cpio = s / "links.cpio";
    writeArchive(cpio, Kind::CpioNewc,
                 {file("a.txt", ""), hardlink("b.txt", "a.txt"), hardlink("c.txt", "a.txt", "hello")});
    all = byPath(Archives::entries(cpio));
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        EXPECT_EQ(all.at(name).size, 5) << name;
}

// A link lists the size of the file it names when it is read: through a chain
// of links, and not that of a later member of its target's name.
TEST(Archives, HardLinksListTheSizeOfTheFileTheyNamedWhenRead)
{
    Scratch s;
    const std::string chain = s / "chain.tar";
    writeArchive(chain, Kind::Pax, {file("a", "hello world"), hardlink("b", "a"), hardlink("c", "b")});
    std::map<std::string, Archives::Entry> all = byPath(Archives::entries(chain));
    for (const char* name : {"a", "b", "c"})
        EXPECT_EQ(all.at(name).size, 11) << name;

    const std::string twice = s / "twice.tar";
    // When "l" is read, "a" is still the 5-byte "first". Looking the target up after the whole
    // archive was read would wrongly give 7, the size of "second!".
    writeArchive(twice, Kind::Pax, {file("a", "first"), hardlink("l", "a"), file("a", "second!")});
    all = byPath(Archives::entries(twice));
    EXPECT_EQ(all.at("a").size, 7);
    EXPECT_EQ(all.at("l").size, 5);
}

TEST(Archives, CacheIsReusedUntilDateOrSizeChanges)
{
    Scratch s;
    const std::string zip = s / "c.zip";
    writeArchive(zip, Kind::Zip, {file("one.txt", "1")});
    // Installed before the first read, so that the header calls of that read are counted and give
    // the baseline for the later comparisons.
    HeaderSeam seam(countingNextHeader);

    headerReads = 0;
    ASSERT_EQ(Archives::entries(zip).size(), 1u);
    const int firstReads = headerReads;
    EXPECT_GT(firstReads, 0);
    EXPECT_TRUE(Archives::list(zip, "").has_value());
    EXPECT_EQ(Archives::entries(zip).size(), 1u);
    EXPECT_EQ(headerReads, firstReads) << "an unchanged archive must not be read again";

    // A new modification time alone makes the next call read it again.
    const timespec later[2] = {{0, UTIME_OMIT}, {1'700'000'000, 0}};
    // UTIME_OMIT leaves the access time alone; only the modification time moves, while the size
    // stays the same.
    ASSERT_EQ(::utimensat(AT_FDCWD, zip.c_str(), later, 0), 0);
    EXPECT_EQ(Archives::entries(zip).size(), 1u);
    EXPECT_GT(headerReads, firstReads);

    // So does a new size with the same modification time.
    writeArchive(zip, Kind::Zip, {file("one.txt", "1"), file("two.txt", "22")});
    // Rewriting the file gave it a new modification time. Setting the earlier one again leaves the
    // size as the only difference the cache can notice.
    ASSERT_EQ(::utimensat(AT_FDCWD, zip.c_str(), later, 0), 0);
    EXPECT_EQ(Archives::entries(zip).size(), 2u);
}

TEST(Archives, UnreadableArchivesFailWithTheirMessage)
{
    Scratch s;
    const std::string good = s / "good.tar.gz";
    std::vector<Member> many;
    for (int i = 0; i < 200; ++i)
        many.push_back(file("f" + std::to_string(i) + ".bin", std::string(4096, char('a' + i % 26))));
    writeArchive(good, Kind::TarGz, many);
    const std::string bytes = readFile(good);

    // Cut inside the first member: not one member can be read.
    const std::string truncated = s / "truncated.tar.gz";
    writeFile(truncated, bytes.substr(0, 300));
    const std::string corrupt = s / "corrupt.zip";
    // Starts with the signature of a zip member header, so the file looks like a zip until the
    // fields after it are read.
    writeFile(corrupt, "PK\x03\x04 this is no zip at all, only noise");
    const std::string garbage = s / "garbage.tar";
    writeFile(garbage, std::string(10000, '\x7f'));

    for (const std::string& path : {truncated, corrupt, garbage}) {
        EXPECT_FALSE(Archives::list(path, "").has_value()) << path;
        try {
            Archives::entries(path);
            ADD_FAILURE() << "no error for " << path;
        } catch (const SysError& error) {
            // There is no system error number for bad contents: the code stays 0 and the message
            // alone carries the reason.
            EXPECT_EQ(error.code, 0);
            EXPECT_FALSE(error.message.isEmpty());
        }
    }
    try {
        Archives::entries(s / "missing.zip");
        ADD_FAILURE();
    } catch (const SysError& error) {
        // No ScopedLanguage is set in this test, so the message is expected in French.
        EXPECT_EQ(error.message, QString::fromStdString("Introuvable : " + s / "missing.zip"));
    }
}

TEST(Archives, EndlessRetriesEndAsDamagedArchive)
{
    Scratch s;
    const std::string zip = s / "r.zip";
    writeArchive(zip, Kind::Zip, {file("one.txt", "1")});
    // Static, so that the lambda below can use it without a capture; a lambda with captures would
    // not convert to a plain function pointer.
    static archive_entry* entry = archive_entry_new();
    archive_entry_copy_pathname(entry, "retry.txt");
    // Hands out the same entry with ARCHIVE_RETRY on each call, so the archive never ends. The
    // reader has to limit its retries by itself, otherwise this test would hang.
    HeaderSeam seam([](archive*, archive_entry** out) {
        *out = entry;
        return ARCHIVE_RETRY;
    });
    ScopedLanguage english(true);
    try {
        Archives::entries(zip);
        ADD_FAILURE() << "a reader stuck on retries must fail";
    } catch (const SysError& error) {
        EXPECT_EQ(error.message, QStringLiteral("Damaged archive"));
    }
}

TEST(Archives, MemberNamesAreTheStoredBytes)
{
    Scratch s;
    const std::string tar = s / "names.tar";
    // A lone 0xE9 byte is not valid UTF-8. Decoding it loosely would turn it into U+FFFD, the very
    // name stored in `replaced`, and the two members would become one.
    const std::string latin1 = "caf\xe9.txt";
    const std::string replaced = "caf\xef\xbf\xbd.txt"; // U+FFFD, a different name
    writeArchive(tar, Kind::Ustar,
                 {file("\xc3\xa9t\xc3\xa9/caf\xc3\xa9.txt", "utf8"), file(latin1, "latin1"), file(replaced, "fffd"),
                  file("back\\slash", "one name"), file("..\\dots", "not a climb in tar")});
    EXPECT_EQ(names(Archives::list(tar, "")),
              (std::vector<std::string>{"..\\dots", "back\\slash", latin1, replaced, "\xc3\xa9t\xc3\xa9"}));
    EXPECT_EQ(names(Archives::list(tar, "\xc3\xa9t\xc3\xa9")), (std::vector<std::string>{"caf\xc3\xa9.txt"}));

    // The listed names are the names extraction answers to and writes, byte for byte.
    const std::string to = s / "T";
    // The first item is a folder, which brings the file below it; the others are files asked for
    // by their exact bytes.
    Archives::extract(tar, {"\xc3\xa9t\xc3\xa9", latin1, replaced, "back\\slash", "..\\dots"}, to);
    EXPECT_EQ(readFile(to + "/\xc3\xa9t\xc3\xa9/caf\xc3\xa9.txt"), "utf8");
    EXPECT_EQ(readFile(to + "/" + latin1), "latin1");
    EXPECT_EQ(readFile(to + "/" + replaced), "fffd");
    EXPECT_EQ(readFile(to + "/back\\slash"), "one name");
    EXPECT_EQ(readFile(to + "/..\\dots"), "not a climb in tar");
}

TEST(Archives, BackslashSeparatesOnlyInZipsFromWindowsTools)
{
    Scratch s;
    const std::vector<Member> members = {file("dir\\inner.txt", "in"), file("..\\evil.txt", "out"), file("plain", "p")};
    const std::string windows = s / "windows.zip";
    writeArchive(windows, Kind::Zip, members);
    // Both zips hold the same members, and this flag is the only thing set differently. Cleared,
    // it makes the reader take the backslash for a separator.
    setZipUtf8Flag(windows, false);
    EXPECT_EQ(names(Archives::list(windows, "")), (std::vector<std::string>{"dir", "plain"})); // "..\\" refused
    EXPECT_EQ(names(Archives::list(windows, "dir")), (std::vector<std::string>{"inner.txt"}));
    const std::string to = s / "W";
    Archives::extract(windows, {"dir"}, to);
    EXPECT_EQ(readFile(to + "/dir/inner.txt"), "in");
    // This is where "..\\evil.txt" would land if its backslash were followed as a separator out of
    // W.
    EXPECT_FALSE(exists(s / "evil.txt"));

    // With the UTF-8 flag the names are Unix names: the backslash is theirs.
    const std::string unix = s / "unix.zip";
    writeArchive(unix, Kind::Zip, members);
    setZipUtf8Flag(unix, true);
    EXPECT_EQ(names(Archives::list(unix, "")), (std::vector<std::string>{"..\\evil.txt", "dir\\inner.txt", "plain"}));
    const std::string same = s / "U";
    Archives::extract(unix, {"dir\\inner.txt", "..\\evil.txt"}, same);
    EXPECT_EQ(readFile(same + "/dir\\inner.txt"), "in");
    EXPECT_EQ(readFile(same + "/..\\evil.txt"), "out");
}

TEST(Archives, DamagedArchiveKeepsTheMembersReadBeforeTheDamage)
{
    Scratch s;
    std::vector<Member> many;
    // Numbering from 100 gives the names equal length, so their sorted order is the archive's
    // order and inside.front() is the first member stored.
    for (int i = 0; i < 100; ++i)
        many.push_back(file("d/f" + std::to_string(100 + i) + ".bin", std::string(8192, char('a' + i % 26))));
    const std::string good = s / "good.tar";
    writeArchive(good, Kind::Pax, many);
    const std::string bytes = readFile(good);
    const std::string cut = s / "cut.tar";
    // The cut falls about halfway, inside the run of members: with its 512-byte header each takes
    // at least 8704 bytes, so roughly fifty of the hundred survive. The bounds of 40 and 100 below
    // leave room for the format's overhead.
    writeFile(cut, bytes.substr(0, bytes.size() / 2 + 100));

    std::string damage;
    const std::optional<FileItems> top = Archives::list(cut, "", &damage);
    ASSERT_TRUE(top.has_value());
    EXPECT_EQ(names(top), (std::vector<std::string>{"d"}));
    EXPECT_FALSE(damage.empty());
    const std::vector<std::string> inside = names(Archives::list(cut, "d", &damage));
    EXPECT_GE(inside.size(), 40u);
    EXPECT_LT(inside.size(), 100u);
    EXPECT_FALSE(damage.empty());
    const Archives::Listing listing = Archives::listing(cut);
    EXPECT_EQ(listing.damage, damage);
    // A caller that needs every member still hears of the damage.
    EXPECT_THROW(Archives::entries(cut), SysError);

    // The members read can be extracted.
    const std::string to = s / "T";
    // The damage lies further on and must not make this extraction throw. The member "d/f100.bin"
    // lands as "f100.bin" directly under the target, since only the last component of a chosen
    // item is kept.
    EXPECT_EQ(Archives::extract(cut, {"d/" + inside.front()}, to), (std::vector<std::string>{to + "/" + inside.front()}));
    EXPECT_EQ(readFile(to + "/" + inside.front()).size(), 8192u);

    // An intact archive reports no damage.
    Archives::list(good, "", &damage);
    // `damage` still held the text from the cut archive, so list has to clear it and not just
    // leave it alone when there is nothing to report.
    EXPECT_TRUE(damage.empty());
}

TEST(Archives, SpecialMembersAreListedAsWhatTheyAre)
{
    Scratch s;
    const std::string tar = s / "special.tar";
    // A fatal assertion inside a helper only returns from that helper. The wrapper stops the test
    // too, instead of letting it go on with an archive that was not fully written.
    ASSERT_NO_FATAL_FAILURE(writeArchive(tar, Kind::Pax, {special("pipe", AE_IFIFO), special("tty", AE_IFCHR), special("disk", AE_IFBLK)}));

    // kind() returns translated text, so the language is fixed before the names are compared.
    ScopedLanguage english(true);
    std::map<std::string, QString> kinds;
    const std::optional<FileItems> items = Archives::list(tar, "");
    ASSERT_TRUE(items.has_value());
    for (const FileItemPtr& item : *items)
        kinds[item->name] = item->kind();
    EXPECT_EQ(kinds, (std::map<std::string, QString>{{"disk", "Block device"}, {"pipe", "Named pipe"}, {"tty", "Character device"}}));
}
