// Damaged compressed tars, made with the real compressors: wherever the damage
// lies (a member's data, the check alone, a cut end, a tar header broken before
// the check is read), no listing or extraction says success, nothing written
// with wrong bytes passes unnamed, and every file written from a stream with a
// check that failed is named. The oracle is the original bytes.
#include "ArchiveFixture.h"

#include "core/Archives.h"
#include "core/SysError.h"
#include "support/TestLanguage.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <optional>
#include <QRegularExpression>
#include <random>

namespace {

struct Compressor {
    const char* name;
    const char* command; // reads the file named last, writes to standard output
    bool checked;        // whether the format stores a check of its data
};

const Compressor compressors[] = {
    {"gz", "gzip -c", true},        {"bz2", "bzip2 -c", true},
    {"xz", "xz -c", true},          {"lzma", "lzma -c", false},
    {"zst", "zstd -q --check -c", true}, {"lz4", "lz4 -q -c", true},
    {"lz", "lzip -c", true},        {"lzo", "lzop -c", true},
};

std::string randomBytes(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = char(random());
    return bytes;
}

std::string text(size_t size)
{
    std::string out(size, '\0');
    uint32_t x = 777;
    for (char& c : out) {
        x = x * 1103515245 + 12345;
        c = (x >> 16) % 9 == 0 ? ' ' : char('a' + (x >> 16) % 26);
    }
    return out;
}

std::string padded(std::string data)
{
    data.resize((data.size() + 511) / 512 * 512, '\0');
    return data;
}

const std::map<std::string, std::string>& originals()
{
    static const std::map<std::string, std::string> files{
        {"a.bin", randomBytes(100 * 1024, 42)}, {"c.txt", text(640 * 1024)}, {"s.txt", "small\n"}};
    return files;
}

// a.bin first (random bytes, which the compressors store nearly as they
// are), then the large text, then the small file. `breakHeader`: the second
// member's header made garbage, which libarchive's tar reader refuses.
std::string tarOfTheFiles(bool breakHeader)
{
    std::string tar;
    for (const char* name : {"a.bin", "c.txt", "s.txt"}) {
        std::string header = ustarHeader(name, originals().at(name).size());
        if (breakHeader && std::string(name) == "c.txt")
            for (size_t i = 100; i < 164; ++i)
                header[i] = char(0xA5 ^ i);
        tar += header + padded(originals().at(name));
    }
    return tar + std::string(1024, '\0');
}

std::optional<std::string> compress(const Scratch& s, const Compressor& with, const std::string& data)
{
    const std::string in = s / "plain.tar";
    const std::string out = s / "packed";
    writeFile(in, data);
    const std::string command = std::string(with.command) + " '" + in + "' > '" + out + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        return std::nullopt;
    return readFile(out);
}

uint32_t bigEndian32(const std::string& b, size_t at)
{
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8
           | uint8_t(b[at + 3]);
}

uint32_t littleEndian32(const std::string& b, size_t at)
{
    return uint32_t(uint8_t(b[at + 3])) << 24 | uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 1])) << 8
           | uint8_t(b[at]);
}

// Where the check covering the first member's data lies: offset and size.
std::pair<size_t, size_t> checkField(const std::string& format, const std::string& b)
{
    if (format == "gz")
        return {b.size() - 8, 8}; // CRC-32 and length
    if (format == "bz2")
        return {10, 4}; // the first block's CRC, after "BZh9" and the block magic
    if (format == "xz") {
        // The block's check lies just before the index, whose size the footer gives.
        const size_t index = (size_t(littleEndian32(b, b.size() - 8)) + 1) * 4;
        const size_t sizes[16] = {0, 4, 4, 4, 8, 8, 8, 16, 16, 16, 32, 32, 32, 64, 64, 64};
        const size_t check = sizes[uint8_t(b[7]) & 15];
        return {b.size() - 12 - index - check, check};
    }
    if (format == "zst" || format == "lz4")
        return {b.size() - 4, 4}; // the frame's content checksum
    if (format == "lz")
        return {b.size() - 20, 4}; // the member trailer's CRC-32
    if (format == "lzo") {
        // Past the file header, the first block: its sizes, then the checksum
        // of its decoded bytes.
        size_t at = 9;
        const unsigned version = unsigned(uint8_t(b[at])) << 8 | uint8_t(b[at + 1]);
        at += 4 + (version >= 0x0940 ? 2 : 0) + 1 + (version >= 0x0940 ? 1 : 0);
        const uint32_t flags = bigEndian32(b, at);
        at += 4 + ((flags & 0x800) ? 4 : 0) + 4 + 4 + (version >= 0x0940 ? 4 : 0);
        at += 1 + uint8_t(b[at]) + 4;
        return {at + 8, 4};
    }
    return {0, 0};
}

// The ways of damaging a stream.
enum class Damage { data, check, cutBy1, cutBy5, header };
const char* damageName(Damage d)
{
    static const char* names[] = {"a byte of a.bin's data", "the check", "cut by 1", "cut by 5", "a broken header"};
    return names[int(d)];
}

std::string damaged(const Scratch& s, const Compressor& with, const std::string& sound, Damage damage)
{
    std::string b = sound;
    switch (damage) {
    case Damage::data: {
        // Where a.bin's bytes are stored as they are, one of them; else a byte
        // at the same place, well inside a.bin's data for every format.
        const std::string& a = originals().at("a.bin");
        size_t at = b.find(a.substr(50'000, 32));
        at = at == std::string::npos ? 50'000 : at + 16;
        b[at] = char(b[at] ^ 0x10);
        return b;
    }
    case Damage::check: {
        const auto [at, size] = checkField(with.name, b);
        b[at + size - 1] = char(b[at + size - 1] ^ 0x01);
        return b;
    }
    case Damage::cutBy1: return b.substr(0, b.size() - 1);
    case Damage::cutBy5: return b.substr(0, b.size() - 5);
    case Damage::header: {
        // The broken tar compressed, with the checks of the sound one: it
        // decodes without a fault, and only the check, read after the broken
        // header, tells the stream is not what was stored.
        std::string broken = *compress(s, with, tarOfTheFiles(true));
        if (!with.checked)
            return broken;
        const auto [from, size] = checkField(with.name, sound);
        const auto [to, brokenSize] = checkField(with.name, broken);
        EXPECT_EQ(size, brokenSize);
        broken.replace(to, size, sound.substr(from, size));
        return broken;
    }
    }
    return b;
}

// The failures of an extraction by member ("" for lines about no member),
// or "ok" alone when it succeeded.
std::map<std::string, std::string> failuresOf(const std::function<void()>& extraction)
{
    try {
        extraction();
        return {{"ok", ""}};
    } catch (const Archives::ExtractError& error) {
        std::map<std::string, std::string> out;
        for (const Archives::Failure& failure : error.failures)
            out[failure.member] += failure.reason.toStdString();
        return out;
    } catch (const SysError& error) {
        return {{"", error.message.toStdString()}};
    }
}

// The listing, and its damage: the text it gives, or the failure of an
// archive that cannot be read at all.
Archives::Listing listed(const std::string& path)
{
    try {
        return Archives::listing(path);
    } catch (const SysError& error) {
        return {{}, error.message.toStdString()};
    }
}

// Every file an extraction left in `folder` holds its original bytes or is
// named; from a stream with a check, every one is named.
void expectNoUnnamedDamage(const std::string& folder, const std::map<std::string, std::string>& failures,
                           bool checked)
{
    if (!std::filesystem::exists(folder))
        return;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        if (failures.count(name))
            continue;
        ASSERT_TRUE(originals().count(name)) << "a file no member holds";
        EXPECT_TRUE(readFile(entry.path().string()) == originals().at(name)) << "wrong bytes said sound";
        EXPECT_FALSE(checked) << "written from a stream whose check failed, and not named";
    }
}

TEST(ArchiveDamage, NoDamageAnywhereInACompressedTarPassesAsSuccessAndEveryWrittenFileIsNamed)
{
    ScopedLanguage english(true);
    Scratch s;
    const std::string tar = tarOfTheFiles(false);
    int formats = 0;
    int n = 0;
    for (const Compressor& with : compressors) {
        const std::optional<std::string> sound = compress(s, with, tar);
        if (!sound) {
            std::cout << "[ SKIPPED ] " << with.name << ": `" << with.command << "` is not installed\n";
            continue;
        }
        ++formats;
        for (int row = -1; row <= int(Damage::header); ++row) {
            // There is no check to damage in a format that stores none.
            if (row == int(Damage::check) && !with.checked)
                continue;
            const std::string path = s / ("case" + std::to_string(n++) + ".tar." + with.name);
            writeFile(path, row < 0 ? *sound : damaged(s, with, *sound, Damage(row)));
            SCOPED_TRACE(std::string(with.name) + ", " + (row < 0 ? "sound" : damageName(Damage(row))));
            const Archives::Listing listing = listed(path);
            const auto all = failuresOf([&] { Archives::extractAll(path, path + ".all"); });
            const auto chosen = failuresOf([&] { Archives::extract(path, {"a.bin"}, path + ".a"); });
            if (row < 0) {
                EXPECT_EQ(listing.damage, "");
                EXPECT_EQ(listing.entries.size(), 3u);
                EXPECT_EQ(all, (std::map<std::string, std::string>{{"ok", ""}}));
                EXPECT_EQ(chosen, (std::map<std::string, std::string>{{"ok", ""}}));
                for (const auto& [name, bytes] : originals())
                    EXPECT_TRUE(readFile(path + ".all/" + name) == bytes) << name;
                EXPECT_TRUE(readFile(path + ".a/a.bin") == originals().at("a.bin"));
                continue;
            }
            // The tar's own damage is found whether the format has a check
            // or not, though a member written whole before it stays sound
            // when no check says otherwise; other damage of an unchecked
            // format may go unseen, but then it wrote no wrong bytes.
            const bool seen = with.checked || row == int(Damage::header) || row == int(Damage::cutBy5);
            if (seen) {
                EXPECT_NE(listing.damage, "");
                EXPECT_EQ(all.count("ok"), 0u);
            }
            if (with.checked || row == int(Damage::cutBy5)) {
                EXPECT_EQ(chosen.count("ok"), 0u);
            }
            const bool streamDamaged = with.checked;
            expectNoUnnamedDamage(path + ".all", all, streamDamaged);
            expectNoUnnamedDamage(path + ".a", chosen, streamDamaged);
        }
    }
    if (formats == 0)
        GTEST_SKIP() << "no compressor installed";
}

// The failure lines of an extraction of everything, in the language asked.
QStringList linesOf(const std::string& archive, const std::string& to, bool english)
{
    ScopedLanguage language(english);
    try {
        Archives::extractAll(archive, to);
    } catch (const Archives::ExtractError& error) {
        return error.message.split(QLatin1Char('\n'));
    }
    return {};
}

// What failed is what is said: a stream cut short or one that cannot be
// decoded is no failed checksum. And the many members a broken header leaves
// without a name are said once, with their count, in either language.
TEST(ArchiveDamage, EachFailureSaysWhatFailedOnce)
{
    Scratch s;
    const std::string tar = tarOfTheFiles(false);
    const Compressor lz4{"lz4", "lz4 -q -c", true};
    const Compressor legacyLz4{"lz4", "lz4 -q -l -c", false};
    const Compressor gz{"gz", "gzip -c", true};
    const std::optional<std::string> frame = compress(s, lz4, tar);
    const std::optional<std::string> legacy = compress(s, legacyLz4, tar);
    const std::optional<std::string> sound = compress(s, gz, tar);
    if (!frame || !legacy || !sound)
        GTEST_SKIP() << "lz4 or gzip is not installed";
    struct Case {
        const char* name;
        std::string bytes;
        const char* english;
        const char* french;
    };
    const Case cases[] = {
        {"cut.tar.lz4", frame->substr(0, frame->size() - 5), "written from a stream cut short",
         "écrit depuis un flux tronqué"},
        {"padded.tar.lz4", *legacy + std::string(16, '\0'), "written from a stream that cannot be decoded",
         "écrit depuis un flux qui ne peut pas être décodé"},
        {"check.tar.lz4", damaged(s, lz4, *frame, Damage::check), "written from a stream whose checksum failed",
         "écrit depuis un flux dont la somme de contrôle a échoué"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = s / c.name;
        writeFile(path, c.bytes);
        for (const bool english : {true, false}) {
            const QStringList lines = linesOf(path, path + (english ? ".en" : ".fr"), english);
            const QString expected = QStringLiteral("a.bin : ") + QString::fromUtf8(english ? c.english : c.french);
            EXPECT_TRUE(lines.contains(expected)) << lines.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(lines.filter(english ? "checksum" : "somme de contrôle").isEmpty()
                        || std::string(c.name) == "check.tar.lz4")
                << lines.join(QLatin1Char('\n')).toStdString();
        }
    }

    const std::string broken = s / "broken.tar.gz";
    writeFile(broken, damaged(s, gz, *sound, Damage::header));
    const QStringList english = linesOf(broken, s / "en", true);
    const QStringList french = linesOf(broken, s / "fr", false);
    EXPECT_EQ(english.filter("without a name").size(), 1) << english.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(french.filter("sans nom").size(), 1) << french.join(QLatin1Char('\n')).toStdString();
    const QStringList counted = english.filter(QRegularExpression("^[0-9]+ members without a name \\(not extracted\\)$"));
    ASSERT_EQ(counted.size(), 1) << english.join(QLatin1Char('\n')).toStdString();
    const QString count = counted.front().section(QLatin1Char(' '), 0, 0);
    EXPECT_GT(count.toInt(), 1);
    EXPECT_TRUE(french.contains(count + QStringLiteral(" membres sans nom (non extraits)")))
        << french.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(english.contains("a.bin : written from a stream whose checksum failed"));
}

// The program's own words for damage come in the interface language, and
// libarchive's words follow them as a detail, never stand alone.
TEST(ArchiveDamage, DamageIsSaidInTheInterfaceLanguageWithTheLibrarysWordsAsADetail)
{
    Scratch s;
    const std::string tar = tarOfTheFiles(false);
    const std::string gz = gzipped(tar);
    std::string checksum = gz;
    checksum[checksum.size() - 8] = char(checksum[checksum.size() - 8] ^ 0x01);
    struct Case {
        const char* name;
        std::string bytes;
        const char* english;
        const char* french;
    };
    const Case cases[] = {
        {"checksum.tar.gz", checksum, "gzip checksum error: the data is damaged",
         "erreur de somme de contrôle gzip : les données sont abîmées"},
        {"cut.tar.gz", gz.substr(0, gz.size() / 2), "truncated gzip input", "entrée gzip tronquée"},
        {"next.tar.gz", gz + "\x1f", "unexpected end of gzip input: the next member is cut short",
         "fin inattendue de l'entrée gzip : le membre suivant est tronqué"},
        {"cut.tar", tar.substr(0, tar.size() / 2), "Unreadable member data: Truncated tar archive",
         "Données du membre illisibles : Truncated tar archive"},
    };
    const char* englishOnly[] = {"gzip checksum error", "truncated gzip input", "unexpected end", "Damaged archive",
                                 "cannot be read", "Unreadable"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = s / c.name;
        writeFile(path, c.bytes);
        for (const bool english : {true, false}) {
            const QStringList lines = linesOf(path, path + (english ? ".en" : ".fr"), english);
            const QString all = lines.join(QLatin1Char('\n'));
            EXPECT_TRUE(all.contains(QString::fromUtf8(english ? c.english : c.french))) << all.toStdString();
            if (english)
                continue;
            for (const char* words : englishOnly)
                EXPECT_FALSE(all.contains(QString::fromUtf8(words))) << all.toStdString();
            // libarchive's words only ever after the program's own.
            static const QRegularExpression bare(QStringLiteral("^[^:]* : Truncated"));
            for (const QString& line : lines)
                EXPECT_FALSE(line.contains(bare)) << line.toStdString();
        }
    }
}

} // namespace
