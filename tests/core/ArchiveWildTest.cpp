// Archives as they come from other tools, damaged ones among them: what each
// member becomes, and that nothing takes the program down.
#include "ArchiveBytes.h"
#include "ArchiveFixture.h"
#include "core/ArchiveReader.h"
#include "core/ArchiveUnpack.h"
#include "core/Archives.h"
#include "core/SysError.h"
#include "support/TestLanguage.h"

#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

namespace {

// What an extraction left: each member named as not written, with its reason.
struct Outcome {
    bool crashed = false;
    int status = 0; // 0 success, 1 members left out, 2 another error
    std::map<std::string, std::string> failed;
    std::vector<std::string> made;
};

// Runs the extraction in a process of its own: a crash is a result, not the
// end of the tests.
Outcome extractApart(const std::string& archive, const std::string& to, const std::vector<std::string>& items = {})
{
    QStringList arguments{items.empty() ? QStringLiteral("all") : QStringLiteral("items"),
                          QString::fromStdString(archive), QString::fromStdString(to)};
    for (const std::string& item : items)
        arguments << QString::fromStdString(item);
    QProcess probe;
    probe.start(QStringLiteral(ARCHIVE_EXTRACT_PROBE), arguments);
    Outcome out;
    if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit) {
        out.crashed = true;
        return out;
    }
    out.status = probe.exitCode();
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() == 3 && fields[0] == "failed")
            out.failed[fields[1].toStdString()] = fields[2].toStdString();
        else if (fields.size() == 2 && fields[0] == "made")
            out.made.push_back(fields[1].toStdString());
    }
    return out;
}

// The same in this process, for archives that only read wrong.
Outcome extractHere(const std::string& archive, const std::string& to, const std::vector<std::string>& items = {})
{
    ScopedLanguage english(true);
    Outcome out;
    try {
        out.made = items.empty() ? Archives::extractAll(archive, to) : Archives::extract(archive, items, to);
    } catch (const Archives::ExtractError& error) {
        out.status = 1;
        out.made = error.made;
        for (const Archives::Failure& failure : error.failures)
            out.failed[failure.member] = failure.reason.toStdString();
    }
    return out;
}

std::vector<std::string> keys(const std::map<std::string, std::string>& map)
{
    std::vector<std::string> out;
    for (const auto& [key, value] : map)
        out.push_back(key);
    return out;
}

std::map<std::string, int64_t> listedSizes(const std::string& archive)
{
    std::map<std::string, int64_t> out;
    for (const Archives::Entry& entry : Archives::listing(archive).entries)
        out[entry.path] = entry.size;
    return out;
}

// A cabinet of one stored folder holding the files one after the other, its
// data in blocks of up to 32 KiB; `badBlock` announces an impossible size.
std::string cabinet(const std::vector<std::pair<std::string, std::string>>& files, int badBlock = -1)
{
    std::string data;
    Bytes entries;
    for (const auto& [name, contents] : files) {
        entries.u32(uint32_t(contents.size())).u32(uint32_t(data.size())).u16(0).u16(0x5021).u16(0).u16(0x20);
        entries.raw(name).u8(0);
        data += contents;
    }
    Bytes blocks;
    int count = 0;
    for (size_t at = 0; at < data.size(); at += 0x8000, ++count) {
        const std::string block = data.substr(at, 0x8000);
        blocks.u32(0).u16(unsigned(block.size())).u16(count == badBlock ? 0x9000 : unsigned(block.size()));
        blocks.raw(block);
    }
    const uint32_t filesAt = 36 + 8;
    const uint32_t dataAt = filesAt + uint32_t(entries.size());
    Bytes cab;
    cab.raw("MSCF").u32(0).u32(dataAt + uint32_t(blocks.size())).u32(0).u32(filesAt).u32(0).u8(3).u8(1);
    cab.u16(1).u16(unsigned(files.size())).u16(0).u16(0x1234).u16(0);
    cab.u32(dataAt).u16(unsigned(count)).u16(0); // the folder: stored
    return cab.raw(entries.data).raw(blocks.data).data;
}

// An lha archive of level-0 headers with the Unix extension (mode included).
std::string lhaMember(const std::string& name, const std::string& data, unsigned mode)
{
    Bytes body;
    body.raw("-lh0-").u32(uint32_t(data.size())).u32(uint32_t(data.size())).u32(0x50210000).u8(0x20).u8(0);
    body.u8(unsigned(name.size())).raw(name).u16(crc16Of(data));
    body.raw("U").u8(0).u32(1'000'000'000).u16(mode).u16(0).u16(0);
    unsigned sum = 0;
    for (unsigned char c : body.data)
        sum += c;
    return Bytes().u8(unsigned(body.size())).u8(sum & 0xff).raw(body.data).raw(data).data;
}

// A zip of stored members made on Unix (the mode in the external attributes),
// each with its own compression method number.
struct ZipMember {
    std::string name;
    std::string data;
    unsigned mode;
    unsigned method = 0;
};

std::string zipOf(const std::vector<ZipMember>& members)
{
    Bytes out;
    Bytes directory;
    for (const ZipMember& m : members) {
        const uint32_t at = uint32_t(out.size());
        const uint32_t crc = crc32Of(m.data);
        out.raw("PK\x03\x04").u16(20).u16(0).u16(m.method).u16(0).u16(0x5021).u32(crc);
        out.u32(uint32_t(m.data.size())).u32(uint32_t(m.data.size())).u16(unsigned(m.name.size())).u16(0);
        out.raw(m.name).raw(m.data);
        directory.raw("PK\x01\x02").u16(0x031e).u16(20).u16(0).u16(m.method).u16(0).u16(0x5021).u32(crc);
        directory.u32(uint32_t(m.data.size())).u32(uint32_t(m.data.size())).u16(unsigned(m.name.size()));
        directory.u16(0).u16(0).u16(0).u16(0).u32(uint32_t(m.mode) << 16).u32(at).raw(m.name);
    }
    const uint32_t directoryAt = uint32_t(out.size());
    out.raw(directory.data);
    out.raw("PK\x05\x06").u16(0).u16(0).u16(unsigned(members.size())).u16(unsigned(members.size()));
    return out.u32(uint32_t(directory.size())).u32(directoryAt).u16(0).data;
}

// A rar5 archive of stored files, block by block.
class Rar5 {
public:
    explicit Rar5(bool volume = false)
    {
        out_.raw(std::string("Rar!\x1a\x07\x01\x00", 8));
        block(1, 0, vint(volume ? 1 : 0));
    }

    // A file of `size` bytes whose stored data is `data` (less when the rest
    // lies in the next volume, `continues`); a hard link has no data of its own.
    Rar5& file(const std::string& name, const std::string& data, uint64_t size, bool continues = false,
               const std::string& linkTarget = {})
    {
        std::string body = vint(linkTarget.empty() ? 0x6 : 0x2) + vint(size) + vint(0100644);
        body += Bytes().u32(1'000'000'000).data;
        if (linkTarget.empty())
            body += Bytes().u32(crc32Of(data)).data;
        body += vint(0) + vint(1) + vint(name.size()) + name; // stored, made on Unix
        std::string extra;
        if (!linkTarget.empty()) {
            const std::string record = vint(5) + vint(4) + vint(0) + vint(linkTarget.size()) + linkTarget;
            extra = vint(record.size()) + record;
        }
        block(2, continues ? 0x10 : 0, body, extra, data);
        return *this;
    }
    std::string end(bool moreVolumes = false)
    {
        block(5, 0, vint(moreVolumes ? 1 : 0));
        return out_.data;
    }

private:
    static std::string vint(uint64_t value)
    {
        std::string out;
        do {
            out += char((value & 0x7f) | (value > 0x7f ? 0x80 : 0));
            value >>= 7;
        } while (value);
        return out;
    }

    void block(unsigned type, unsigned flags, const std::string& body, const std::string& extra = {},
               const std::optional<std::string>& data = std::nullopt)
    {
        std::string fields = vint(type);
        flags |= (extra.empty() ? 0 : 0x1) | (data ? 0x2 : 0);
        fields += vint(flags);
        if (!extra.empty())
            fields += vint(extra.size());
        if (data)
            fields += vint(data->size());
        fields += body + extra;
        const std::string header = vint(fields.size()) + fields;
        out_.u32(crc32Of(header)).raw(header).raw(data.value_or(std::string()));
    }

    Bytes out_;
};

// One ustar header and its data (the name may be empty).
std::string tarMember(const std::string& name, const std::string& data)
{
    std::string header(512, '\0');
    auto put = [&](size_t at, const std::string& text) { header.replace(at, text.size(), text); };
    put(0, name);
    put(100, "0000644");
    put(108, "0000000");
    put(116, "0000000");
    char field[16];
    std::snprintf(field, sizeof field, "%011o", unsigned(data.size()));
    put(124, field);
    put(136, "00000000000");
    put(148, "        ");
    put(156, "0");
    put(257, std::string("ustar\0" "00", 8));
    unsigned sum = 0;
    for (unsigned char c : header)
        sum += c;
    std::snprintf(field, sizeof field, "%06o", sum);
    put(148, std::string(field) + std::string(1, '\0') + " ");
    return header + data + std::string((512 - data.size() % 512) % 512, '\0');
}

} // namespace

// ISO 9660 with Rock Ridge records the second name of a file as a hard link
// without a size: the link names the file's data and brings none of its own.
TEST(ArchiveWild, HardLinksThatCarryNoDataGetTheirFilesData)
{
    Scratch s;
    const std::string data = noiseBytes(300'000, 7);
    const std::string iso = s / "links.iso";
    writeArchive(iso, Kind::Iso, {file("a.bin", data), hardlink("b.bin", "a.bin"), hardlink("sub/c.bin", "a.bin"),
                                  file("small", "tiny")});
    // rar5 records a hard link as a file header without data.
    const std::string rar = s / "links.rar";
    writeFile(rar, Rar5()
                       .file("a.bin", data, data.size())
                       .file("b.bin", "", data.size(), false, "a.bin")
                       .file("sub/c.bin", "", data.size(), false, "a.bin")
                       .file("small", "tiny", 4)
                       .end());

    const struct {
        std::vector<std::string> items; // empty: everything
        std::vector<std::string> names;
    } cases[] = {
        {{}, {"a.bin", "b.bin", "sub/c.bin"}},
        {{"b.bin"}, {"b.bin"}},
        {{"a.bin", "b.bin"}, {"a.bin", "b.bin"}},
        {{"sub"}, {"sub/c.bin"}},
    };
    int n = 0;
    for (const std::string& archive : {iso, rar}) {
        EXPECT_EQ(listedSizes(archive)["b.bin"], int64_t(data.size())) << archive;
        for (const auto& c : cases) {
            const std::string to = s / ("T" + std::to_string(n++));
            Outcome outcome = extractHere(archive, to, c.items);
            EXPECT_EQ(outcome.status, 0) << archive << " " << c.items.size();
            EXPECT_TRUE(outcome.failed.empty()) << outcome.failed.begin()->first << ": " << outcome.failed.begin()->second;
            for (const std::string& name : c.names)
                EXPECT_TRUE(readFile(to + "/" + name) == data) << archive << ": " << name << " of " << c.items.size();
        }
    }
}

// A compressed ISO (zisofs) keeps no data for a block of zeros, and libarchive
// hands over none for the last ones: the file is written whole, at its size,
// as the volume holds it.
TEST(ArchiveWild, ACompressedIsoFileIsWrittenWhole)
{
    Scratch s;
    constexpr size_t block = 32768;
    // Data that compresses: libarchive's writer cannot store a block that does not.
    const auto text = [](size_t size, size_t seed) {
        std::string out(size, ' ');
        for (size_t i = 0; i < size; ++i)
            out[i] = char('a' + (i * i + seed + i / 7) % 23);
        return out;
    };
    std::string ending(40 * block, '\0'); // data in the first block, zeros to the end
    const std::string head = text(block, 7);
    ending.replace(0, head.size(), head);
    std::string middle(20 * block + 1000, '\0'); // zeros between two blocks of data
    middle.replace(0, 5000, text(5000, 8));
    middle.replace(middle.size() - 3000, 3000, text(3000, 9));
    const std::string iso = s / "packed.iso";
    writeArchive(iso, Kind::IsoZisofs, {file("ending.bin", ending), dir("sub"), file("sub/middle.bin", middle)});
    EXPECT_EQ(listedSizes(iso)["ending.bin"], int64_t(ending.size()));
    for (const bool whole : {true, false}) {
        const std::string to = s / (whole ? "all" : "some");
        const Outcome outcome = extractHere(iso, to, whole ? std::vector<std::string>{}
                                                           : std::vector<std::string>{"ending.bin", "sub"});
        EXPECT_EQ(outcome.status, 0) << (outcome.failed.empty() ? "" : outcome.failed.begin()->second);
        EXPECT_TRUE(readFile(to + "/ending.bin") == ending) << whole;
        EXPECT_TRUE(readFile(to + "/sub/middle.bin") == middle) << whole;
    }
}

// A multi-session ISO keeps the first session's files before the folders of
// the last one. Read from a file, libarchive goes back for them; read from a
// compressed stream, which cannot go back, it delivers them with a warning and
// no data. Such a file is never written as zeros: the extraction fails and
// names it. Checked against the trees the image was made from, for the whole
// image, for chosen members and for Extract Here.
TEST(ArchiveWild, AFileAMultiSessionStreamCannotReachIsNamedNeverWrittenAsZeros)
{
    if (std::system("command -v xorriso >/dev/null && command -v zstd >/dev/null") != 0)
        GTEST_SKIP() << "xorriso or zstd is not installed";
    Scratch s;
    std::map<std::string, std::string> tree; // member path: contents
    for (int i = 1; i <= 6; ++i) {
        tree["d/f" + std::to_string(i)] = noiseBytes(size_t(1000 * i + 3), uint32_t(i));
        tree["e/g" + std::to_string(i)] = noiseBytes(size_t(700 * i + 5), uint32_t(100 + i));
    }
    for (const auto& [path, data] : tree) {
        const std::string session = path[0] == 'd' ? "one/" : "two/";
        std::filesystem::create_directories(s / (session + path.substr(0, 1)));
        writeFile(s / (session + path), data);
    }
    const std::string iso = s / "ms.iso";
    const std::string make = "cd '" + s.path() + "' && xorriso -outdev ms.iso -map one / -commit >/dev/null 2>&1"
                             + " && xorriso -dev ms.iso -map two / -commit >/dev/null 2>&1 && zstd -q -k ms.iso";
    ASSERT_EQ(std::system(make.c_str()), 0);

    // Where each member lands for the items asked (none: everything).
    const auto landing = [&](const std::vector<std::string>& items) {
        std::map<std::string, std::string> out; // member: path below the target
        for (const auto& [path, data] : tree) {
            if (items.empty())
                out[path] = path;
            for (const std::string& item : items)
                if (path == item || path.starts_with(item + "/"))
                    out[path] = path.substr(item.find('/') == std::string::npos ? 0 : item.rfind('/') + 1);
        }
        return out;
    };
    enum class Way { all, chosen, here };
    int n = 0;
    for (const std::string& archive : {iso, iso + ".zst"}) {
        const bool compressed = archive != iso;
        for (const Way way : {Way::all, Way::chosen, Way::here}) {
            SCOPED_TRACE(archive + " way " + std::to_string(int(way)));
            const std::vector<std::string> items =
                way == Way::chosen ? std::vector<std::string>{"d/f3", "e", "d/f5"} : std::vector<std::string>{};
            std::string to = s / ("T" + std::to_string(n++));
            QString said; // every line naming a member not written
            bool success = true;
            if (way == Way::here) {
                ::mkdir(to.c_str(), 0755);
                const ArchiveUnpack::Outcome outcome = ArchiveUnpack::run(archive, to, "ms", nullptr, nullptr);
                said = outcome.error;
                success = !outcome.named.empty() && outcome.error.isEmpty();
                EXPECT_EQ(outcome.named.empty(), compressed) << "the final name only for a sound pass";
                to = outcome.named.empty() ? outcome.leftAs : outcome.named;
                ASSERT_FALSE(to.empty());
            } else {
                const Outcome outcome = extractHere(archive, to, items);
                for (const auto& [member, reason] : outcome.failed)
                    said += QString::fromStdString(member) + QStringLiteral(" : ") + QString::fromStdString(reason) + '\n';
                success = outcome.status == 0;
            }
            EXPECT_EQ(success, !compressed) << said.toStdString();
            int right = 0;
            for (const auto& [member, below] : landing(items)) {
                const std::string path = to + "/" + below;
                const bool sound = exists(path) && readFile(path) == tree.at(member);
                right += sound;
                if (!sound) {
                    EXPECT_TRUE(said.contains(QString::fromStdString(member))) << member << " is wrong and not named";
                    EXPECT_FALSE(exists(path)) << member << " is wrong and left under its name";
                }
            }
            EXPECT_GT(right, 0);
            if (!compressed) {
                EXPECT_EQ(right, int(landing(items).size()));
            }
        }
    }
}

// A corrupt data block is fatal: libarchive is called no more (its state may
// be freed), and every member not written is named, the later ones as not read.
TEST(ArchiveWild, ACorruptDataBlockEndsTheReadingAndNamesTheRest)
{
    Scratch s;
    const std::string cab = s / "bad.cab";
    writeFile(cab, cabinet({{"a.txt", std::string(1000, 'A')}, {"b.txt", std::string(2000, 'B')},
                            {"c.txt", std::string(300, 'C')}},
                           0));
    Outcome outcome = extractApart(cab, s / "T");
    ASSERT_FALSE(outcome.crashed);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(keys(outcome.failed), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(outcome.failed["a.txt"], "Unreadable member data: Invalid CFDATA");
    EXPECT_EQ(outcome.failed["b.txt"], "Not read after the damage");
    EXPECT_FALSE(exists(s / "T/a.txt"));
    EXPECT_FALSE(exists(s / "T/b.txt"));

    // Watched from inside: after the fatal answer, no read, skip or header call
    // reaches that archive object (a second reader of the file may follow).
    static archive* fatal;
    static int callsAfter;
    fatal = nullptr;
    callsAfter = 0;
    struct Seams {
        decltype(ArchiveReader::readData) read = ArchiveReader::readData;
        decltype(ArchiveReader::skipData) skip = ArchiveReader::skipData;
        decltype(ArchiveReader::readNextHeader) next = ArchiveReader::readNextHeader;
        ~Seams()
        {
            ArchiveReader::readData = read;
            ArchiveReader::skipData = skip;
            ArchiveReader::readNextHeader = next;
        }
    } seams;
    ArchiveReader::readData = [](archive* a, void* buffer, size_t size) -> ssize_t {
        if (a == fatal) {
            ++callsAfter;
            return ARCHIVE_FATAL;
        }
        const ssize_t n = archive_read_data(a, buffer, size);
        if (n == ARCHIVE_FATAL)
            fatal = a;
        return n;
    };
    ArchiveReader::skipData = [](archive* a) {
        if (a == fatal) {
            ++callsAfter;
            return int(ARCHIVE_FATAL);
        }
        return archive_read_data_skip(a);
    };
    ArchiveReader::readNextHeader = [](archive* a, archive_entry** entry) {
        if (a == fatal) {
            ++callsAfter;
            return int(ARCHIVE_FATAL);
        }
        return archive_read_next_header(a, entry);
    };
    extractHere(cab, s / "U");
    EXPECT_NE(fatal, nullptr);
    EXPECT_EQ(callsAfter, 0);
}

// A member whose data stops early (an mtree manifest gives sizes but no data)
// is a failure and leaves no file under its name; bytes past the announced
// size (a warc record's closing line ends) are not written.
TEST(ArchiveWild, AMemberIsWrittenAtItsAnnouncedSizeOrNotAtAll)
{
    Scratch s;
    const std::string mtree = s / "list.mtree";
    writeFile(mtree, "#mtree\n./short type=file size=100\n./empty type=file size=0\n");
    Outcome manifest = extractHere(mtree, s / "M");
    EXPECT_EQ(manifest.status, 1);
    EXPECT_EQ(keys(manifest.failed), std::vector<std::string>{"short"});
    EXPECT_NE(manifest.failed["short"].find("0 of 100 bytes"), std::string::npos) << manifest.failed["short"];
    EXPECT_FALSE(exists(s / "M/short"));
    EXPECT_TRUE(exists(s / "M/empty"));
    EXPECT_EQ(extractHere(mtree, s / "N", {"short"}).status, 1);
    EXPECT_FALSE(exists(s / "N/short"));

    // The first volume of a rar5 set whose later volumes are missing.
    const std::string volume = s / "set.part1.rar";
    writeFile(volume, Rar5(true).file("first.txt", "one", 3).file("big.bin", noiseBytes(1000, 3), 5000, true).end(true));
    Outcome cut = extractHere(volume, s / "V");
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(keys(cut.failed), std::vector<std::string>{"big.bin"});
    EXPECT_NE(cut.failed["big.bin"].find("1000 of 5000 bytes"), std::string::npos) << cut.failed["big.bin"];
    EXPECT_EQ(readFile(s / "V/first.txt"), "one");
    EXPECT_FALSE(exists(s / "V/big.bin"));

    auto record = [](const std::string& uri, const std::string& data, size_t length) {
        return "WARC/1.0\r\nWARC-Type: resource\r\nWARC-Target-URI: " + uri
               + "\r\nWARC-Date: 2020-01-01T00:00:00Z\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n" + data
               + "\r\n\r\n";
    };
    const std::string warc = s / "pages.warc";
    writeFile(warc, record("file:///a.txt", "hello", 5) + record("file:///b.txt", "abcdefgh", 3));
    Outcome pages = extractHere(warc, s / "W");
    EXPECT_EQ(pages.status, 0);
    EXPECT_EQ(readFile(s / "W/a.txt"), "hello");
    EXPECT_EQ(readFile(s / "W/b.txt"), "abc");
}

// libarchive loses one member's header and goes on: the members after it are
// written, listed, and the lost one is named (by its name when it has one).
TEST(ArchiveWild, AnUnreadableHeaderLosesOnlyItsMember)
{
    Scratch s;
    const std::string lha = s / "links.lha";
    // A symbolic link whose name holds no target ("name|target").
    writeFile(lha, lhaMember("first.txt", "one", 0100644) + lhaMember("link", "", 0120777)
                       + lhaMember("ok.txt", "readable", 0100644) + std::string(1, '\0'));
    const std::string zip = s / "links.zip";
    // A symbolic link stored with a compression method libarchive does not know.
    writeFile(zip, zipOf({{"first.txt", "one", 0100644}, {"link", "target", 0120777, 6}, {"ok.txt", "readable", 0100644}}));

    for (const auto& [archive, lost] : {std::pair{lha, std::string()}, std::pair{zip, std::string("link")}}) {
        const std::string to = s / ("T-" + archive.substr(archive.size() - 3));
        Outcome outcome = extractApart(archive, to);
        ASSERT_FALSE(outcome.crashed) << archive;
        EXPECT_EQ(outcome.status, 1) << archive;
        EXPECT_EQ(readFile(to + "/first.txt"), "one") << archive;
        EXPECT_EQ(readFile(to + "/ok.txt"), "readable") << archive;
        EXPECT_EQ(keys(outcome.failed), std::vector<std::string>{lost}) << archive;
        EXPECT_FALSE(exists(to + "/link"));

        const Archives::Listing listing = Archives::listing(archive);
        EXPECT_FALSE(listing.damage.empty()) << archive;
        EXPECT_EQ(listedSizes(archive), (std::map<std::string, int64_t>{{"first.txt", 3}, {"ok.txt", 8}})) << archive;
    }
    EXPECT_NE(extractHere(lha, s / "L").failed[""].find("Unknown symlink-name"), std::string::npos);
}

// A fatal data error names the member it struck and every member after it
// that the archive names; a member without a name is not a silent success.
TEST(ArchiveWild, EveryMemberNotWrittenIsNamedAfterADataError)
{
    Scratch s;
    std::vector<Member> members;
    for (int i = 1; i <= 5; ++i)
        members.push_back(file("f" + std::to_string(i), noiseBytes(20'000, uint32_t(i))));
    const std::string good = s / "good.7z";
    writeArchive(good, Kind::SevenZip, members);
    std::string bytes = readFile(good);
    ASSERT_GT(bytes.size(), 40'100u);
    for (size_t i = 40'000; i < 40'100; ++i)
        bytes[i] = char(bytes[i] ^ 0x55);
    const std::string bad = s / "bad.7z";
    writeFile(bad, bytes);

    Outcome outcome = extractApart(bad, s / "T");
    ASSERT_FALSE(outcome.crashed);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(keys(outcome.failed), (std::vector<std::string>{"f1", "f2", "f3", "f4", "f5"}));
    EXPECT_NE(outcome.failed["f1"], "Not read after the damage");
    for (const char* later : {"f2", "f3", "f4", "f5"})
        EXPECT_EQ(outcome.failed[later], "Not read after the damage") << later;

    const std::string tar = s / "nameless.tar";
    writeFile(tar, tarMember("a.txt", "aaa") + tarMember("", "hidden") + tarMember("c.txt", "ccc")
                       + std::string(1024, '\0'));
    Outcome nameless = extractHere(tar, s / "U");
    EXPECT_EQ(nameless.status, 1);
    EXPECT_EQ(keys(nameless.failed), std::vector<std::string>{""});
    EXPECT_EQ(readFile(s / "U/c.txt"), "ccc");
}
