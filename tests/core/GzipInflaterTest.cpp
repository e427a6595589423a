#include "ArchiveFixture.h"

#include "core/Archives.h"
#include "core/SysError.h"

#include <archive.h>
#include <archive_entry.h>
#include <algorithm>
#include <gtest/gtest.h>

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
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string path = s / ("case" + std::to_string(n++) + ".tar.gz");
        writeFile(path, c.bytes);
        EXPECT_EQ(tarveloReads(path), libarchiveReads(path)) << c.name;
    }
    EXPECT_EQ(tarveloReads(whole).size(), 40u);
    EXPECT_EQ(tarveloReads(s / "case1.tar.gz"), (Outcome{"one.txt", "two.txt"}));
}

} // namespace
