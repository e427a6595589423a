// Compression filters inside one another, in every order and at every place of
// the chain, made by the compressors' own commands: each file is listed and
// unpacked whole, each in a process of its own, so that a crash is one failed
// case and not the end of the tests.
#include "ArchiveBytes.h"
#include "ArchiveFixture.h"

#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sys/wait.h>

namespace {

struct Compressor {
    const char* name;
    const char* command; // reads standard input, writes standard output
};

// Every filter libarchive reads that a command of a Debian system writes.
const Compressor compressors[] = {
    {"gzip", "gzip -c"},       {"bzip2", "bzip2 -c"},       {"xz", "xz -c"},      {"lzma", "lzma -c"},
    {"zstd", "zstd -q -c"},    {"lz4", "lz4 -q -c"},        {"lzip", "lzip -c"},  {"lzop", "lzop -c"},
    {"compress", "compress -c"}, {"uuencode", "uuencode a.tar"},
};
constexpr int filterCount = int(std::size(compressors));

// The members of the small tar every chain holds.
const std::map<std::string, std::string>& members()
{
    static const std::map<std::string, std::string> files{{"h.txt", "hello\n"}, {"d/n.bin", noiseBytes(3000, 7)}};
    return files;
}

std::string smallTar()
{
    std::string tar;
    for (const auto& [name, data] : members()) {
        std::string padded = data;
        padded.resize((data.size() + 511) / 512 * 512, '\0');
        tar += ustarHeader(name, data.size()) + padded;
    }
    return tar + std::string(1024, '\0');
}

bool installed(const Compressor& with)
{
    const std::string program(with.command, std::strchr(with.command, ' '));
    return std::system(("command -v '" + program + "' >/dev/null 2>&1").c_str()) == 0;
}

// `data` through one compressor's command; none when it failed. compress
// answers 2 when its output is no smaller, and writes it all the same.
std::optional<std::string> through(const Scratch& s, const Compressor& with, const std::string& data)
{
    const std::string in = s / "layer-in";
    const std::string out = s / "layer-out";
    writeFile(in, data);
    const std::string command = std::string(with.command) + " < '" + in + "' > '" + out + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    const bool smaller = status == 0;
    const bool larger = std::string(with.name) == "compress" && WIFEXITED(status) && WEXITSTATUS(status) == 2;
    if (!smaller && !larger)
        return std::nullopt;
    return readFile(out);
}

// What a listing and then a whole extraction, in a process of their own, gave.
struct Reading {
    bool crashed = false;
    std::set<std::string> listed; // "PATH SIZE"
    std::string damage;
    int status = -1; // the extraction's: 0 success, 1 members left out, 2 another error
    std::vector<std::string> failed;
};

Reading readApart(const std::string& archive, const std::string& to)
{
    Reading reading;
    QProcess probe;
    probe.start(QStringLiteral(ARCHIVE_EXTRACT_PROBE),
                {QStringLiteral("list"), QString::fromStdString(archive), QString::fromStdString(to)});
    if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit) {
        reading.crashed = true;
        return reading;
    }
    reading.status = probe.exitCode();
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() == 3 && fields[0] == "entry")
            reading.listed.insert((fields[1] + " " + fields[2]).toStdString());
        else if (fields.size() >= 2 && fields[0] == "damage")
            reading.damage = fields[1].toStdString();
        else if (fields.size() >= 2 && (fields[0] == "failed" || fields[0] == "error"))
            reading.failed.push_back(line.toStdString());
    }
    return reading;
}

// A chain: the compressors' indexes, the innermost first.
using Chain = std::vector<int>;

std::string nameOf(const Chain& chain)
{
    std::string name = "tar";
    for (int layer : chain)
        name += std::string(" in ") + compressors[layer].name;
    return name;
}

// Each filter alone (to make the others on), every filter outside every filter
// (itself too), and three deep a Latin square: each filter at each place, each
// pair of filters at each two places.
std::vector<Chain> chains()
{
    std::vector<Chain> out;
    for (int only = 0; only < filterCount; ++only)
        out.push_back({only});
    for (int outer = 0; outer < filterCount; ++outer)
        for (int inner = 0; inner < filterCount; ++inner)
            out.push_back({inner, outer});
    for (int outer = 0; outer < filterCount; ++outer)
        for (int middle = 0; middle < filterCount; ++middle)
            out.push_back({(outer + middle) % filterCount, middle, outer});
    return out;
}

// Each chain is listed and unpacked as the tar inside it holds it, with no
// damage said and nothing left out, and nothing takes the reader down.
TEST(FilterChain, EveryFilterReadsAtEveryPlaceOfAChain)
{
    Scratch s;
    const std::string tar = smallTar();
    const std::set<std::string> expected{"h.txt 6", "d -1", "d/n.bin 3000"};
    std::set<int> absent;
    for (int i = 0; i < filterCount; ++i)
        if (!installed(compressors[i])) {
            absent.insert(i);
            std::cout << "[ SKIPPED ] chains with " << compressors[i].name << ": `" << compressors[i].command
                      << "` is not installed\n";
        }
    std::map<Chain, std::string> made; // each chain, to make the one a layer deeper
    int n = 0;
    int read = 0;
    for (const Chain& chain : chains()) {
        const std::string name = nameOf(chain);
        SCOPED_TRACE(name);
        if (std::any_of(chain.begin(), chain.end(), [&](int layer) { return absent.count(layer) > 0; }))
            continue;
        const Chain inside(chain.begin(), chain.end() - 1);
        const std::optional<std::string> bytes =
            through(s, compressors[chain.back()], inside.empty() ? tar : made.at(inside));
        ASSERT_TRUE(bytes) << "`" << compressors[chain.back()].command << "` failed";
        made[chain] = *bytes;
        if (inside.empty())
            continue; // a single filter is no chain
        // Named as a zip: only its bytes tell what it is.
        const std::string path = s / ("chain" + std::to_string(n++) + ".zip");
        writeFile(path, *bytes);
        const Reading reading = readApart(path, path + ".out");
        ++read;
        EXPECT_FALSE(reading.crashed) << name << " took the reader down";
        if (reading.crashed)
            continue;
        EXPECT_EQ(reading.listed, expected);
        EXPECT_EQ(reading.damage, "");
        EXPECT_EQ(reading.status, 0);
        EXPECT_EQ(reading.failed, std::vector<std::string>{});
        for (const auto& [member, data] : members())
            EXPECT_TRUE(readFile(path + ".out/" + member) == data) << member << " is not the member's data";
    }
    EXPECT_GE(read, filterCount) << "too few compressors are installed to make chains";
}

} // namespace
