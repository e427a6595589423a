// Compressed archives whose stream goes on after the archive's end, compressed
// bombs, and filters inside filters: the stream's own checks are read before
// success is said, in every layer, and a stop holds within a block of decoded
// output.
#include "ArchiveFixture.h"

#include "core/Archives.h"
#include "core/FilterChain.h"
#include "core/SysError.h"
#include "support/TestLanguage.h"

#include <gtest/gtest.h>
#include <map>
#include <random>

namespace {

constexpr int64_t block = 64 * 1024;

struct Filter {
    const char* name;
    int (*add)(archive*);
};

const Filter filters[] = {
    {"gzip", archive_write_add_filter_gzip}, {"bzip2", archive_write_add_filter_bzip2},
    {"xz", archive_write_add_filter_xz},     {"zstd", archive_write_add_filter_zstd},
    {"lz4", archive_write_add_filter_lz4},
};

std::string varied(size_t size)
{
    std::string text(size, '\0');
    uint32_t x = 12345;
    for (char& c : text) {
        x = x * 1103515245 + 12345;
        c = char('a' + (x >> 16) % 26);
    }
    return text;
}

std::string padded(std::string data)
{
    data.resize((data.size() + 511) / 512 * 512, '\0');
    return data;
}

// A tar of two members whose end blocks lie well before the end of its
// stream: the records after them are zeros, as a tar written with large
// records pads them, so the stream's check lies blocks of output further.
std::string tarWithLongPadding()
{
    std::string tar = ustarHeader("a.txt", 300'000) + padded(varied(300'000));
    tar += ustarHeader("b.txt", 3) + padded("bbb");
    tar += std::string(1024, '\0');
    tar.resize(800'000, '\0');
    return tar;
}

uint32_t littleEndian32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | uint8_t(bytes[at + size_t(i)]);
    return value;
}

// `data` through the zstd command, which stores a frame checksum (libarchive's
// writer stores none); empty when the command is not installed.
std::string zstdWithChecksum(const Scratch& s, const std::string& data)
{
    const std::string in = s / "zstd-in";
    const std::string out = s / "zstd-out";
    writeFile(in, data);
    const std::string command = "zstd -q -f --check -o '" + out + "' '" + in + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        return {};
    return readFile(out);
}

void flip(std::string& bytes, size_t at) { bytes[at] = char(bytes[at] ^ 0x01); }

// The stream with the check it stores after its data made wrong; empty when
// the writer stored no such check.
std::string damagedCheck(const std::string& filter, std::string bytes)
{
    if (filter == "gzip") {
        flip(bytes, bytes.size() - 8); // the CRC-32 of the trailer
    } else if (filter == "bzip2") {
        flip(bytes, 10); // the first block's CRC, after "BZh9" and the block's magic
    } else if (filter == "xz") {
        // The block's check lies just before the index, whose size the footer gives.
        const size_t index = (size_t(littleEndian32(bytes, bytes.size() - 8)) + 1) * 4;
        flip(bytes, bytes.size() - 12 - index - 1);
    } else if (filter == "zstd") {
        if (!(uint8_t(bytes[4]) & 0x04)) // no content checksum in the frame
            return {};
        flip(bytes, bytes.size() - 1);
    } else if (filter == "lz4") {
        if (!(uint8_t(bytes[4]) & 0x04)) // no content checksum in the frame
            return {};
        flip(bytes, bytes.size() - 1);
    }
    return bytes;
}

// The failures of an extraction, by member ("" for lines about no member);
// "ok" alone when it succeeded.
std::map<std::string, std::string> failuresOf(const std::function<void()>& extraction)
{
    try {
        extraction();
        return {{"ok", ""}};
    } catch (const Archives::ExtractError& error) {
        std::map<std::string, std::string> out;
        for (const Archives::Failure& failure : error.failures)
            out[failure.member] = failure.reason.toStdString();
        return out;
    }
}

// A stream whose check fails after the archive's end blocks: the listing says
// the archive is damaged, and no extraction says success; every file written
// from the stream is named. The sound stream reads as before.
TEST(ArchiveStream, ACheckAfterTheArchivesEndIsReadBeforeSuccessIsSaid)
{
    ScopedLanguage english(true);
    Scratch s;
    const std::string tar = tarWithLongPadding();
    const std::string unchecked = "written from a stream whose checksum failed";
    int n = 0;
    for (const Filter& filter : filters) {
        std::string sound = compressed(filter.add, tar);
        if (std::string(filter.name) == "zstd") {
            sound = zstdWithChecksum(s, tar);
            if (sound.empty())
                continue; // no way to write a checksum here
        }
        std::vector<std::pair<std::string, std::string>> cases{{"sound", sound},
                                                                {"check", damagedCheck(filter.name, sound)}};
        if (std::string(filter.name) == "gzip") {
            std::string length = sound;
            flip(length, length.size() - 4); // the length of the trailer
            cases.emplace_back("length", length);
        }
        for (const auto& [what, bytes] : cases) {
            SCOPED_TRACE(std::string(filter.name) + ", " + what);
            if (bytes.empty())
                continue; // this writer stores no check
            const std::string path = s / ("case" + std::to_string(n++) + ".tar");
            writeFile(path, bytes);
            const Archives::Listing listing = Archives::listing(path);
            EXPECT_EQ(listing.entries.size(), 2u);
            const auto all = failuresOf([&] { Archives::extractAll(path, path + ".all"); });
            const auto chosen = failuresOf([&] { Archives::extract(path, {"b.txt"}, path + ".b"); });
            if (what == "sound") {
                EXPECT_EQ(listing.damage, "");
                EXPECT_EQ(all, (std::map<std::string, std::string>{{"ok", ""}}));
                EXPECT_EQ(chosen, (std::map<std::string, std::string>{{"ok", ""}}));
                EXPECT_EQ(readFile(path + ".all/a.txt"), varied(300'000));
                continue;
            }
            EXPECT_NE(listing.damage, "");
            if (std::string(filter.name) == "gzip") {
                EXPECT_NE(listing.damage.find("checksum"), std::string::npos) << listing.damage;
            }
            EXPECT_EQ(all.count("ok"), 0u);
            EXPECT_EQ(all.count("a.txt") ? all.at("a.txt") : "", unchecked);
            EXPECT_EQ(all.count("b.txt") ? all.at("b.txt") : "", unchecked);
            EXPECT_EQ(all.count("") ? all.at("") : "", listing.damage);
            EXPECT_EQ(chosen.count("b.txt") ? chosen.at("b.txt") : "", unchecked);
            EXPECT_EQ(chosen.count("a.txt"), 0u);
        }
    }
}

// A tar of a one-byte member `first`, `mib16` × 16 MiB of zeros as
// `zeros.bin`, and a one-byte member `last`, each part a stream of its own
// (the filters read streams in a row as one): a few kilobytes per GiB.
std::string zeroBomb(int (*addFilter)(archive*), int mib16, bool zerosAfterTheEnd)
{
    const std::string zeros = compressed(addFilter, std::string(16 << 20, '\0'));
    const uint64_t size = uint64_t(mib16) << 24;
    std::string bomb = compressed(addFilter, ustarHeader("first", 1) + padded("1")
                                                 + (zerosAfterTheEnd ? std::string(1024, '\0')
                                                                     : ustarHeader("zeros.bin", size)));
    for (int i = 0; i < mib16; ++i)
        bomb += zeros;
    if (!zerosAfterTheEnd)
        bomb += compressed(addFilter, ustarHeader("last", 1) + padded("2") + std::string(1024, '\0'));
    return bomb;
}

// A member of zeros passed over once the reader is asked to stop: what it
// decodes after the stop stays within a couple of blocks, whatever the filter,
// though bzip2 packs gigabytes in one block of the file.
TEST(ArchiveStream, PassingOverABombStopsWithinABlockOfOutput)
{
    Scratch s;
    for (const Filter& filter : filters) {
        SCOPED_TRACE(filter.name);
        const std::string path = s / (std::string(filter.name) + ".tar");
        writeFile(path, zeroBomb(filter.add, 16, false));
        const auto token = std::make_shared<CancelToken>();
        ArchiveReader reader(path, token);
        ASSERT_NE(reader.next(), nullptr);
        reader.skip();
        archive_entry* zeros = reader.next();
        ASSERT_NE(zeros, nullptr);
        ASSERT_EQ(archive_entry_size(zeros), int64_t(256) << 20);
        token->cancel();
        const int64_t atStop = reader.consumed();
        EXPECT_THROW(reader.skip(), CancelledError);
        EXPECT_LE(reader.consumed() - atStop, 2 * block);
    }
}

// The header reader below asks for the stop when it reads the archive's end,
// and notes how much had been decoded then.
ArchiveReader* watched = nullptr;
CancelToken* stopToken = nullptr;
int64_t decodedAtStop = -1;

int stopAtTheEnd(archive* a, archive_entry** entry)
{
    const int result = archive_read_next_header(a, entry);
    if (result == ARCHIVE_EOF) {
        decodedAtStop = watched->decoded();
        stopToken->cancel();
    }
    return result;
}

// A GiB of zeros after a tar's end blocks, inside its bzip2 stream: the
// reading of the stream to its end stops as the members' reading does.
TEST(ArchiveStream, ReadingTheStreamToItsEndStopsWithinABlockOfOutput)
{
    Scratch s;
    const std::string path = s / "tail.tar.bz2";
    writeFile(path, zeroBomb(archive_write_add_filter_bzip2, 64, true));
    const auto token = std::make_shared<CancelToken>();
    HeaderSeam seam(stopAtTheEnd);
    ArchiveReader reader(path, token);
    watched = &reader;
    stopToken = token.get();
    decodedAtStop = -1;
    ASSERT_NE(reader.next(), nullptr);
    reader.skip();
    EXPECT_THROW(reader.next(), CancelledError);
    ASSERT_GE(decodedAtStop, 0) << "the archive's end was not read";
    EXPECT_LE(reader.decoded() - decodedAtStop, 2 * block);
}

// A bomb passed through gzip: one block of the gzip layer's output is the whole
// bomb, gigabytes once decoded. Each layer hands its output on block by block,
// so a stop holds within a couple of blocks, for a listing's stop as for a
// token's, whether the member is passed over or read.
TEST(ArchiveStream, ABombInsideGzipStopsWithinABlockOfOutput)
{
    Scratch s;
    const Filter inner[] = {{"bzip2", archive_write_add_filter_bzip2}, {"xz", archive_write_add_filter_xz}};
    for (const Filter& filter : inner) {
        const std::string path = s / (std::string(filter.name) + ".tar.gz");
        writeFile(path, gzipped(zeroBomb(filter.add, 16, false)));
        ASSERT_LT(readFile(path).size(), size_t(block)) << "the bomb fills more than one block of the file";
        for (const bool listingStop : {false, true}) {
            for (const bool passOver : {true, false}) {
                SCOPED_TRACE(std::string(filter.name) + (listingStop ? ", listing" : ", token")
                             + (passOver ? ", passed over" : ", read"));
                const auto token = std::make_shared<CancelToken>();
                ListProgress progress;
                ArchiveReader reader(path, listingStop ? nullptr : token, listingStop ? &progress : nullptr);
                ASSERT_NE(reader.next(), nullptr);
                reader.skip();
                archive_entry* zeros = reader.next();
                ASSERT_NE(zeros, nullptr);
                ASSERT_EQ(archive_entry_size(zeros), int64_t(256) << 20);
                if (listingStop)
                    progress.stopped = true;
                else
                    token->cancel();
                const int64_t consumedAtStop = reader.consumed();
                const int64_t decodedAtStop = reader.decoded();
                if (passOver) {
                    EXPECT_THROW(reader.skip(), CancelledError);
                } else {
                    std::vector<char> buffer(block);
                    EXPECT_THROW(while (reader.read(buffer.data(), buffer.size()) > 0){}, CancelledError);
                }
                EXPECT_LE(reader.consumed() - consumedAtStop, 2 * block);
                EXPECT_LE(reader.decoded() - decodedAtStop, 2 * block);
            }
        }
    }
}

// Bytes no compressor makes smaller: deflate stores them as they are.
std::string noise(size_t size)
{
    std::string bytes(size, '\0');
    uint64_t x = 88172645463325252ull;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = char(x >> 24);
    }
    return bytes;
}

// A tar of "a.bin" holding `data`, then "b.txt" holding "bbb".
std::string twoMemberTar(const std::string& data)
{
    return ustarHeader("a.bin", data.size()) + padded(data) + ustarHeader("b.txt", 3) + padded("bbb")
           + std::string(1024, '\0');
}

// A gzip inside a gzip whose inner stream has a byte of a member's data
// flipped: the inner layer's checksum is checked as the outer one's is, so
// neither the listing nor any extraction says success, and the member written
// wrong is named. The sound nesting reads whole.
TEST(ArchiveStream, AGzipInsideAGzipHasItsChecksumChecked)
{
    ScopedLanguage english(true);
    Scratch s;
    const std::string data = noise(100'000);
    const std::string tar = twoMemberTar(data);
    const std::string inner = gzipped(tar);
    const size_t at = inner.find(data.substr(50'000, 64));
    ASSERT_NE(at, std::string::npos) << "the member's data is not stored as it is";
    std::string damagedInner = inner;
    flip(damagedInner, at + 10);
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged" : "sound");
        const std::string path = s / (damaged ? "damaged.tar.gz.gz" : "sound.tar.gz.gz");
        writeFile(path, gzipped(damaged ? damagedInner : inner));
        const Archives::Listing listing = Archives::listing(path);
        const auto all = failuresOf([&] { Archives::extractAll(path, path + ".all"); });
        const auto chosen = failuresOf([&] { Archives::extract(path, {"a.bin"}, path + ".a"); });
        if (!damaged) {
            EXPECT_EQ(listing.entries.size(), 2u);
            EXPECT_EQ(listing.damage, "");
            EXPECT_EQ(all, (std::map<std::string, std::string>{{"ok", ""}}));
            EXPECT_EQ(chosen, (std::map<std::string, std::string>{{"ok", ""}}));
            EXPECT_EQ(readFile(path + ".all/a.bin"), data);
            EXPECT_EQ(readFile(path + ".a/a.bin"), data);
            continue;
        }
        EXPECT_NE(listing.damage.find("checksum"), std::string::npos) << listing.damage;
        EXPECT_EQ(all.count("ok"), 0u);
        EXPECT_EQ(all.count("a.bin"), 1u);
        EXPECT_EQ(chosen.count("ok"), 0u);
        EXPECT_EQ(chosen.count("a.bin"), 1u);
    }
}

// `data` through each filter in turn, the first innermost.
std::string wrapped(std::string data, const std::vector<int (*)(archive*)>& layers)
{
    for (auto* add : layers)
        data = compressed(add, data);
    return data;
}

// Filters inside filters, in any mix, are read whole, one layer at a time; a
// layer damaged deep inside fails the whole stream; a stream wrapped deeper
// than the reader decodes is refused, not read.
TEST(ArchiveStream, FiltersInsideFiltersAreReadLayerByLayer)
{
    ScopedLanguage english(true);
    Scratch s;
    const std::string data = noise(70'000);
    const std::string tar = twoMemberTar(data);
    auto* gz = archive_write_add_filter_gzip;
    auto* bz2 = archive_write_add_filter_bzip2;
    auto* xz = archive_write_add_filter_xz;
    auto* zst = archive_write_add_filter_zstd;
    auto* lz4 = archive_write_add_filter_lz4;
    std::string damagedBzip2 = compressed(bz2, tar);
    flip(damagedBzip2, damagedBzip2.size() / 2);
    const struct {
        const char* name;
        std::string bytes;
        bool sound;
    } cases[] = {
        {"bzip2 in gzip", wrapped(tar, {bz2, gz}), true},
        {"gzip in bzip2", wrapped(tar, {gz, bz2}), true},
        {"gzip in xz in zstd", wrapped(tar, {gz, xz, zst}), true},
        {"xz in lz4 in gzip", wrapped(tar, {xz, lz4, gz}), true},
        {"bzip2 in bzip2", wrapped(tar, {bz2, bz2}), true},
        {"gzip eight deep", wrapped(tar, std::vector<int (*)(archive*)>(FilterChain::maxLayers, gz)), true},
        {"a damaged bzip2 in gzip and xz", wrapped(damagedBzip2, {gz, xz}), false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = s / ("nested" + std::to_string(n++));
        writeFile(path, c.bytes);
        std::map<std::string, std::string> all;
        try {
            all = failuresOf([&] { Archives::extractAll(path, path + ".all"); });
        } catch (const SysError& error) { // not one member could be read
            all = {{"error", error.message.toStdString()}};
        }
        if (c.sound) {
            const Archives::Listing listing = Archives::listing(path);
            EXPECT_EQ(listing.entries.size(), 2u);
            EXPECT_EQ(listing.damage, "");
            EXPECT_EQ(all, (std::map<std::string, std::string>{{"ok", ""}}));
            EXPECT_EQ(readFile(path + ".all/a.bin"), data);
            continue;
        }
        EXPECT_EQ(all.count("ok"), 0u);
        bool said = false;
        try {
            said = !Archives::listing(path).damage.empty();
        } catch (const SysError&) {
            said = true;
        }
        EXPECT_TRUE(said) << "the damage went unsaid";
    }
    // One layer more is refused with its own text, whether each layer has a
    // decoder of its own (gzip) or libarchive stacks them in one (compress).
    const std::string small = twoMemberTar("small");
    for (auto* add : {gz, archive_write_add_filter_compress}) {
        for (const int depth : {FilterChain::maxLayers, FilterChain::maxLayers + 1}) {
            const std::string path = s / ("deep" + std::to_string(n++));
            writeFile(path, wrapped(small, std::vector<int (*)(archive*)>(size_t(depth), add)));
            SCOPED_TRACE(std::to_string(depth) + (add == gz ? " gzip layers" : " compress layers"));
            if (depth == FilterChain::maxLayers) {
                EXPECT_EQ(Archives::listing(path).entries.size(), 2u);
                continue;
            }
            for (const bool english : {true, false}) {
                ScopedLanguage language(english);
                std::string said = "read";
                try {
                    Archives::listing(path);
                } catch (const SysError& error) {
                    said = error.message.toStdString();
                }
                EXPECT_EQ(said, english ? "Unreadable archive: The archive is nested too deeply"
                                        : "Archive illisible : L'archive est imbriquée trop profondément");
            }
        }
    }
}

// The header reader below finds the second header broken, as damage in the
// stream can leave it; the file reader then asks for the stop at its second
// block read after that, and notes how much had been decoded at the stop.
int headerCalls = 0;
bool damageFound = false;
int readsAfterDamage = 0;

int brokenSecondHeader(archive* a, archive_entry** entry)
{
    if (++headerCalls == 1)
        return archive_read_next_header(a, entry);
    damageFound = true;
    archive_set_error(a, -1, "broken header");
    return ARCHIVE_FATAL;
}

ssize_t stopAtTheSecondReadAfterDamage(int fd, void* buffer, size_t size)
{
    if (damageFound && stopToken && ++readsAfterDamage == 2) {
        decodedAtStop = watched->decoded();
        stopToken->cancel();
    }
    return ::read(fd, buffer, size);
}

// A tar header found broken before the stream's check: the stream is read on
// to its end, to learn whether it is damaged too, and that reading stops
// within a block of output as any other.
TEST(ArchiveStream, AfterDamageInTheArchiveItsStreamIsReadOnAndStopsWithinABlockOfOutput)
{
    Scratch s;
    std::mt19937 random(5);
    std::string tail(4 << 20, '\0');
    for (char& c : tail)
        c = char(random());
    const std::string tar = ustarHeader("first", 1) + padded("1") + ustarHeader("big", tail.size()) + padded(tail)
                            + std::string(1024, '\0');
    const std::string path = s / "damaged.tar.xz";
    writeFile(path, compressed(archive_write_add_filter_xz, tar));
    HeaderSeam headers(brokenSecondHeader);
    BlockReadSeam reads(stopAtTheSecondReadAfterDamage);
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "read to its end");
        headerCalls = 0;
        damageFound = false;
        readsAfterDamage = 0;
        decodedAtStop = -1;
        const auto token = std::make_shared<CancelToken>();
        stopToken = stop ? token.get() : nullptr;
        ArchiveReader reader(path, token);
        watched = &reader;
        ASSERT_NE(reader.next(), nullptr);
        if (!stop) {
            EXPECT_THROW(reader.next(), SysError);
            EXPECT_EQ(reader.decoded(), int64_t(tar.size()));
            EXPECT_EQ(reader.streamDamage(), DecodedStream::Damage::none);
            continue;
        }
        EXPECT_THROW(reader.next(), CancelledError);
        ASSERT_GE(decodedAtStop, 0) << "the stream was not read on";
        EXPECT_LE(reader.decoded() - decodedAtStop, 2 * block);
    }
    stopToken = nullptr;
}

} // namespace
