#include "ArchiveFixture.h"

#include "core/Archives.h"
#include "core/GzipInflater.h"
#include "core/SysError.h"
#include "support/TestLanguage.h"

#include <archive.h>
#include <archive_entry.h>
#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>

namespace {

// What a reading of the archive gives: the member names, sorted, then "ERROR"
// when it ended on a failure.
using Outcome = std::vector<std::string>;

Outcome sorted(Outcome names, bool failed)
{
    std::sort(names.begin(), names.end());
    if (failed)
        names.push_back("ERROR");
    return names;
}

// Through libarchive's own gzip reader, as before the faster inflater.
Outcome libarchiveReads(const std::string& path)
{
    Outcome out;
    bool failed = false;
    archive* a = archive_read_new();
    archive_read_support_filter_all(a);
    archive_read_support_format_all(a);
    if (archive_read_open_filename(a, path.c_str(), 65536) != ARCHIVE_OK) {
        archive_read_free(a);
        return {"ERROR"};
    }
    archive_entry* entry = nullptr;
    for (;;) {
        const int r = archive_read_next_header(a, &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (r < ARCHIVE_WARN) {
            failed = true;
            break;
        }
        // A member without a name is left out of a listing.
        const char* name = archive_entry_pathname(entry);
        if (name && *name)
            out.push_back(name);
        if (archive_read_data_skip(a) < ARCHIVE_WARN) {
            failed = true;
            break;
        }
    }
    archive_read_free(a);
    return sorted(out, failed);
}

Outcome tarveloReads(const std::string& path)
{
    try {
        const Archives::Listing listing = Archives::listing(path);
        Outcome out;
        for (const Archives::Entry& entry : listing.entries)
            out.push_back(entry.path);
        return sorted(out, !listing.damage.empty());
    } catch (const SysError&) {
        return {"ERROR"};
    }
}

TEST(GzipInflater, ReadsGzipFilesAsLibarchiveDoes)
{
    Scratch s;
    std::vector<Member> members;
    for (int i = 0; i < 40; ++i)
        members.push_back(file("f" + std::to_string(i) + ".txt", std::string(3000 + i * 700, char('a' + i % 26))));
    const std::string whole = s / "whole.tar.gz";
    writeArchive(whole, Kind::TarGz, members);
    const std::string bytes = readFile(whole);

    // A tar split over several gzip members, as parallel compressors write it.
    std::string tar = ustarHeader("one.txt", 5) + "11111" + std::string(507, '\0');
    tar += ustarHeader("two.txt", 70000) + std::string(70000, 'z') + std::string(512 - 70000 % 512, '\0');
    tar += std::string(1024, '\0');
    const std::string split = gzipped(tar.substr(0, 700)) + gzipped(tar.substr(700, 40000)) + gzipped(tar.substr(40700));

    // A plain tar whose first name begins with the bytes of a gzip header.
    const std::string lookAlike = ustarHeader("\x1f\x8b\x08" "abc.txt", 5) + "12345" + std::string(507, '\0')
                                  + ustarHeader("next.txt", 1) + "x" + std::string(511 + 1024, '\0');

    std::string badData = bytes;
    badData[bytes.size() / 2] = char(badData[bytes.size() / 2] ^ 0x55);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"whole", bytes},
        {"split into members", split},
        {"followed by bytes that are no gzip", split + std::string(300, '\0') + "trailing"},
        {"cut in the middle", bytes.substr(0, bytes.size() / 2)},
        {"cut in the trailer", bytes.substr(0, bytes.size() - 3)},
        {"damaged in the middle", badData},
        {"header only", bytes.substr(0, 10)},
        {"a tar that begins like gzip", lookAlike},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string path = s / ("case" + std::to_string(n++) + ".tar.gz");
        writeFile(path, c.bytes);
        EXPECT_EQ(tarveloReads(path), libarchiveReads(path)) << c.name;
    }
    EXPECT_EQ(tarveloReads(whole).size(), 40u);
    EXPECT_EQ(tarveloReads(s / "case1.tar.gz"), (Outcome{"one.txt", "two.txt"}));
    EXPECT_EQ(tarveloReads(s / "case7.tar.gz"), (Outcome{"\x1f\x8b\x08" "abc.txt", "next.txt"}));
}

// Everything the inflater hands out from a file, and how it ended.
struct Inflated {
    std::string bytes;
    bool failed = false;
    DecodedStream::Damage damage = DecodedStream::Damage::none;
};

Inflated inflateFile(const std::string& path)
{
    Inflated out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    GzipInflater inflater(fd, ::read);
    for (;;) {
        const void* block = nullptr;
        const ssize_t n = inflater.read(&block);
        if (n <= 0) {
            out.failed = n < 0;
            break;
        }
        out.bytes.append(static_cast<const char*>(block), size_t(n));
    }
    out.damage = inflater.damage();
    ::close(fd);
    return out;
}

// What follows a stream's last member: zero padding and bytes that begin no
// gzip header are left unread (gzip and libarchive accept them), but the first
// bytes of a gzip header at the very end are a member cut short, as gzip finds
// ("unexpected end of file"). Either way every byte of the members before it,
// whose checks held, is handed out.
TEST(GzipInflater, TheStartOfAGzipHeaderAfterTheLastMemberIsACutMemberAndPaddingIsNot)
{
    Scratch s;
    const std::string a(70'000, 'a');
    const std::string b = "the second member";
    const std::string members = gzipped(a) + gzipped(b);
    const struct {
        const char* name;
        std::string tail;
        bool cut;
    } cases[] = {
        {"nothing after", "", false},
        {"one zero", std::string(1, '\0'), false},
        {"two zeros", std::string(2, '\0'), false},
        {"many zeros", std::string(4096, '\0'), false},
        {"a byte that is no gzip", "x", false},
        {"two bytes that are no gzip", "xy", false},
        {"a gzip byte, then none", std::string("\x1f\x00", 2), false},
        {"the first byte of a header", "\x1f", true},
        {"the first two bytes of a header", "\x1f\x8b", true},
        {"the first three bytes of a header", "\x1f\x8b\x08", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = s / ("tail" + std::to_string(n++) + ".gz");
        writeFile(path, members + c.tail);
        const Inflated inflated = inflateFile(path);
        EXPECT_EQ(inflated.failed, c.cut);
        EXPECT_EQ(inflated.damage, c.cut ? DecodedStream::Damage::truncated : DecodedStream::Damage::none);
        EXPECT_TRUE(inflated.bytes == a + b) << inflated.bytes.size() << " bytes of " << (a + b).size();
    }
}

// A tar in three gzip members, the last one damaged: the files that lie wholly
// inside the first two, whose checks held, are extracted and not named; the
// files that touch the damaged member are named.
TEST(GzipInflater, FilesInsideMembersWhoseCheckHeldStaySoundWhenALaterMemberFails)
{
    ScopedLanguage english(true);
    Scratch s;
    const auto member = [](const std::string& name, const std::string& data) {
        return ustarHeader(name, data.size()) + data + std::string((512 - data.size() % 512) % 512, '\0');
    };
    const std::string one(1000, '1');
    const std::string two(3000, '2');
    const std::string three(2000, '3');
    const std::string four(5000, '4');
    std::string tail = member("c.txt", three) + member("d.txt", four) + std::string(1024, '\0');
    std::string third = gzipped(tail);
    const struct {
        const char* name;
        size_t at; // the byte of the third member changed
    } cases[] = {
        {"its checksum", third.size() - 8},
        {"its length", third.size() - 2},
        {"its data", third.size() / 2},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string damaged = third;
        damaged[c.at] = char(damaged[c.at] ^ 0x5a);
        const std::string path = s / ("split" + std::to_string(n) + ".tar.gz");
        writeFile(path, gzipped(member("a.txt", one)) + gzipped(member("b.txt", two)) + damaged);
        const std::string to = s / ("T" + std::to_string(n++));
        std::map<std::string, std::string> failed;
        try {
            Archives::extractAll(path, to);
            ADD_FAILURE() << "the damage went unsaid";
        } catch (const Archives::ExtractError& error) {
            for (const Archives::Failure& failure : error.failures)
                failed[failure.member] = failure.reason.toStdString();
        }
        EXPECT_EQ(readFile(to + "/a.txt"), one);
        EXPECT_EQ(readFile(to + "/b.txt"), two);
        EXPECT_FALSE(failed.count("a.txt")) << failed["a.txt"];
        EXPECT_FALSE(failed.count("b.txt")) << failed["b.txt"];
        EXPECT_FALSE(failed.empty());
        // c.txt is named, or it was never reached and the damage says so.
        EXPECT_TRUE(failed.count("c.txt") || failed.count("")) << failed.size();
        if (exists(to + "/c.txt")) {
            EXPECT_TRUE(failed.count("c.txt"));
        }
        if (exists(to + "/d.txt")) {
            EXPECT_TRUE(failed.count("d.txt"));
        }
    }
}

// The reader below asks the listing to stop on the second block of the archive
// file read, and counts the blocks read after that.
ListProgress* stopping = nullptr;
int blocksRead = 0;
int blocksAfterStop = 0;

ssize_t stoppingRead(int fd, void* buffer, size_t size)
{
    if (stopping->stopped)
        ++blocksAfterStop;
    else if (++blocksRead == 2)
        stopping->stopped = true;
    return ::read(fd, buffer, size);
}

// A gzip bomb: 4 GiB of zeros inflated from 4 MiB. Its listing stops at the
// stop, not after the whole stream, and what it read is not kept.
TEST(GzipInflater, AListingStopsWithinABlockOfItsStop)
{
    Scratch s;
    const std::string bomb = s / "bomb.tar.gz";
    writeLongTarGz(bomb, "first", "zeros.bin", 4096, "last");
    ASSERT_GT(readFile(bomb).size(), size_t(3) << 20);
    ListProgress progress;
    stopping = &progress;
    blocksRead = blocksAfterStop = 0;
    {
        BlockReadSeam seam(stoppingRead);
        EXPECT_EQ(Archives::list(bomb, "", nullptr, &progress), std::nullopt);
    }
    ASSERT_TRUE(progress.stopped) << "the listing ended before the stop";
    EXPECT_EQ(blocksAfterStop, 0);
    // The members met before the stop were counted.
    EXPECT_EQ(progress.count.load(), 2);
    // Nothing was cached: a listing stopped from the start reads the archive
    // again, and gives nothing.
    ListProgress stoppedAlready;
    stoppedAlready.stopped = true;
    EXPECT_EQ(Archives::list(bomb, "", nullptr, &stoppedAlready), std::nullopt);
}

// A gzip stream whose checksum fails at its end: the failure is named as a
// checksum failure, every file written from the stream before it is named, and
// so are the members never reached.
TEST(GzipInflater, AChecksumFailureIsNamedWithEveryFileWrittenBeforeIt)
{
    ScopedLanguage english(true);
    Scratch s;
    const std::string good = s / "good.tar.gz";
    std::string big(300'000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char('a' + (i * 7 + i / 1000) % 26);
    writeArchive(good, Kind::TarGz, {dir("d"), file("d/a.txt", "aaa"), file("d/b.bin", big), file("c.txt", "ccc")});
    std::string bytes = readFile(good);
    bytes[bytes.size() - 8] = char(bytes[bytes.size() - 8] ^ 0x01); // the CRC-32 of the trailer
    const std::string bad = s / "bad.tar.gz";
    writeFile(bad, bytes);

    const Archives::Listing listing = Archives::listing(bad);
    EXPECT_NE(listing.damage.find("checksum"), std::string::npos) << listing.damage;

    const std::string unchecked = "written from a stream whose checksum failed";
    std::map<std::string, std::string> failed;
    try {
        Archives::extractAll(bad, s / "T");
        ADD_FAILURE() << "the damage went unsaid";
    } catch (const Archives::ExtractError& error) {
        for (const Archives::Failure& failure : error.failures)
            failed[failure.member] = failure.reason.toStdString();
    }
    EXPECT_EQ(failed["d/a.txt"], unchecked);
    // What lies after the damage is named in general, besides the folder met.
    ASSERT_TRUE(failed.count("")) << "no line for the members never read";
    EXPECT_EQ(failed[""].rfind("Not read after the damage: ", 0), 0u) << failed[""];
    EXPECT_TRUE(failed.count("d"));
    for (const auto& [member, reason] : failed) {
        EXPECT_EQ(reason.find("Truncated"), std::string::npos) << member << ": " << reason;
        if (reason != unchecked) {
            EXPECT_NE(reason.find("checksum"), std::string::npos) << member << ": " << reason;
        }
    }

    // Chosen members: those written are named too.
    std::map<std::string, std::string> chosen;
    try {
        Archives::extract(bad, {"d/a.txt", "c.txt"}, s / "U");
        ADD_FAILURE() << "the damage went unsaid";
    } catch (const Archives::ExtractError& error) {
        for (const Archives::Failure& failure : error.failures)
            chosen[failure.member] = failure.reason.toStdString();
    }
    EXPECT_EQ(chosen["d/a.txt"], unchecked);
    EXPECT_NE(chosen["c.txt"].find("checksum"), std::string::npos) << chosen["c.txt"];

    // A stream that fails its checksum before the archive opens is unreadable
    // as such, though libarchive's own gzip reader, which checks no checksum,
    // would open it.
    std::string small = gzipped(ustarHeader("a.txt", 3) + "aaa" + std::string(509 + 1024, '\0'));
    small[small.size() - 8] = char(small[small.size() - 8] ^ 0x01);
    writeFile(s / "small.tar.gz", small);
    try {
        Archives::listing(s / "small.tar.gz");
        ADD_FAILURE() << "the damage went unsaid";
    } catch (const SysError& error) {
        EXPECT_TRUE(error.message.contains(QStringLiteral("checksum"))) << error.message.toStdString();
    }
}

} // namespace
