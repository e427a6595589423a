#include "ArchiveFixture.h"
#include "core/ArchiveExtract.h"
#include "core/ArchiveUnpack.h"

#include <QRegularExpression>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

// Twenty small members in two folders, a member larger than the size written
// straight under its name elsewhere, then ten more small ones.
std::map<std::string, std::string> members()
{
    std::map<std::string, std::string> out;
    for (int i = 0; i < 30; ++i)
        out[(i < 10 ? "a/" : i < 20 ? "b/c/" : "") + std::string("m") + std::to_string(i)] =
            "member " + std::to_string(i) + std::string(size_t(i) * 50, 'x');
    out["b/big"] = std::string(size_t(ArchiveExtract::directLimit) * 3, 'B');
    return out;
}

void writeMembers(const std::string& tar)
{
    const std::map<std::string, std::string> all = members();
    std::vector<Member> list;
    for (const auto& [path, data] : all)
        if (path != "b/big" && !path.starts_with("m"))
            list.push_back(file(path, data));
    list.push_back(file("b/big", all.at("b/big")));
    for (const auto& [path, data] : all)
        if (path.starts_with("m"))
            list.push_back(file(path, data));
    writeArchive(tar, Kind::Pax, list);
}

// Every file below `root` with its contents, and every name that starts with a dot.
struct Tree {
    std::map<std::string, std::string> files;
    std::vector<std::string> hidden;
};

Tree treeOf(const std::string& root)
{
    Tree tree;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(entry.path(), root).string();
        if (entry.path().filename().string().starts_with("."))
            tree.hidden.push_back(relative);
        if (entry.is_regular_file())
            tree.files[relative] = readFile(entry.path().string());
    }
    return tree;
}

std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> out;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

const QRegularExpression& privateName()
{
    static const QRegularExpression pattern(QStringLiteral("^%1[0-9A-F]{8}-arch$").arg(ArchiveUnpack::kPrivatePrefix));
    return pattern;
}

struct Seams {
    ~Seams()
    {
        ArchiveUnpack::beforeExtracting = nullptr;
        ArchiveUnpack::beforeNaming = nullptr;
        ArchiveExtract::blockWritten = nullptr;
    }
};

// Extract Here killed at each step in a child process: before any member, at
// each member, at each block of every member (the big one among them), and
// between the last member and the naming. The folder under the archive's name
// exists only once every member is in it whole; before that, what the kill
// leaves is one visible private folder, and nothing hidden anywhere.
TEST(ArchiveUnpackCut, KilledAtAnyStepLeavesNoPartialFolderUnderItsNameAndNothingHidden)
{
    Scratch s;
    const std::string tar = s / "arch.tar";
    writeMembers(tar);
    const std::map<std::string, std::string> expected = members();
    bool killedInBig = false;
    for (int killAt = 1;; ++killAt) {
        SCOPED_TRACE("killed at step " + std::to_string(killAt));
        const std::string folder = s / ("run" + std::to_string(killAt));
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        ::unlink((s / "in-big").c_str());
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int steps = 0;
            std::string member;
            const auto step = [&](const std::string&) {
                if (++steps != killAt)
                    return;
                if (member == "big")
                    writeFile(s / "in-big", "");
                ::kill(::getpid(), SIGKILL);
            };
            ArchiveUnpack::beforeExtracting = step;
            ArchiveUnpack::beforeNaming = step;
            ArchiveExtract::blockWritten = [&](int64_t) { step({}); };
            const ArchiveUnpack::Outcome outcome =
                ArchiveUnpack::run(tar, folder, "arch", nullptr, [&](const std::string& name) {
                    member = name;
                    step(name);
                });
            ::_exit(outcome.error.isEmpty() && !outcome.cancelled ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const bool finished = WIFEXITED(status);
        if (finished)
            ASSERT_EQ(WEXITSTATUS(status), 0);
        else
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        killedInBig = killedInBig || fs::exists(s / "in-big");

        const std::vector<std::string> left = namesIn(folder);
        const Tree tree = treeOf(folder);
        EXPECT_TRUE(tree.hidden.empty()) << tree.hidden.front();
        if (finished) {
            EXPECT_EQ(left, std::vector<std::string>{"arch"});
            EXPECT_EQ(treeOf(folder + "/arch").files, expected);
            EXPECT_TRUE(killedInBig) << "no step fell inside the big member";
            EXPECT_GT(killAt, 60); // every step was tried before
            break;
        }
        ASSERT_EQ(left.size(), 1u) << "nothing under the archive's name before it is whole";
        EXPECT_TRUE(privateName().match(QString::fromStdString(left[0])).hasMatch()) << left[0];
    }
}

// The folder takes the first free name of the unique-name rules once it is
// whole, never replacing what holds a name meanwhile, and a name taken during
// the extraction is passed over as one taken before it.
TEST(ArchiveUnpack, TheWholeFolderTakesTheFirstFreeNameWithoutReplacingAny)
{
    const struct {
        const char* label;
        std::vector<std::string> takenBefore;
        std::vector<std::string> takenDuring;
        std::string name;
    } cases[] = {
        {"free", {}, {}, "arch"},
        {"taken before", {"arch"}, {}, "arch (2)"},
        {"taken during", {}, {"arch"}, "arch (2)"},
        {"both", {"arch"}, {"arch (2)"}, "arch (3)"},
    };
    Scratch s;
    const std::string tar = s / "arch.tar";
    writeArchive(tar, Kind::Pax, {file("d/one", "1"), file("two", "2")});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string folder = s / c.label;
        ::mkdir(folder.c_str(), 0755);
        for (const std::string& taken : c.takenBefore)
            writeFile(folder + "/" + taken, "the user's");
        Seams restore;
        ArchiveUnpack::beforeNaming = [&](const std::string& path) {
            EXPECT_TRUE(privateName().match(QString::fromStdString(fs::path(path).filename().string())).hasMatch());
            EXPECT_EQ(treeOf(path).files, (std::map<std::string, std::string>{{"d/one", "1"}, {"two", "2"}}));
            for (const std::string& taken : c.takenDuring)
                writeFile(folder + "/" + taken, "the user's");
        };
        const ArchiveUnpack::Outcome outcome = ArchiveUnpack::run(tar, folder, "arch", nullptr, nullptr);
        EXPECT_TRUE(outcome.error.isEmpty()) << outcome.error.toStdString();
        EXPECT_EQ(outcome.named, folder + "/" + c.name);
        EXPECT_TRUE(outcome.leftAs.empty());
        EXPECT_EQ(readFile(folder + "/" + c.name + "/d/one"), "1");
        std::vector<std::string> names = c.takenBefore;
        names.insert(names.end(), c.takenDuring.begin(), c.takenDuring.end());
        for (const std::string& taken : names)
            EXPECT_EQ(readFile(folder + "/" + taken), "the user's") << taken;
        names.push_back(c.name);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(namesIn(folder), names);
    }
}

// A stop through the token: before any member, nothing is left; part way, the
// members written whole stay under the private name, which the outcome gives,
// and the member being written goes.
TEST(ArchiveUnpack, AStopLeavesNothingUnderTheFinalNameAndSaysWhereThePartIs)
{
    Scratch s;
    const std::string tar = s / "arch.tar";
    writeMembers(tar);
    const std::map<std::string, std::string> all = members();
    enum class At { start, fifthMember, insideTheBigOne };
    for (const At at : {At::start, At::fifthMember, At::insideTheBigOne}) {
        SCOPED_TRACE("stopped at " + std::to_string(int(at)));
        const std::string folder = s / ("stop" + std::to_string(int(at)));
        ::mkdir(folder.c_str(), 0755);
        const CancelTokenPtr token = std::make_shared<CancelToken>();
        Seams restore;
        int written = 0;
        ArchiveUnpack::beforeExtracting = [&](const std::string&) {
            if (at == At::start)
                token->cancel();
        };
        ArchiveExtract::blockWritten = [&](int64_t bytes) {
            if (at == At::insideTheBigOne && bytes > ArchiveExtract::directLimit)
                token->cancel();
        };
        const ArchiveUnpack::Outcome outcome = ArchiveUnpack::run(tar, folder, "arch", token, [&](const std::string&) {
            if (at == At::fifthMember && ++written == 5)
                token->cancel();
        });
        EXPECT_TRUE(outcome.cancelled);
        EXPECT_TRUE(outcome.named.empty());
        EXPECT_TRUE(outcome.error.isEmpty());
        const std::vector<std::string> left = namesIn(folder);
        if (at == At::start) {
            EXPECT_TRUE(left.empty());
            EXPECT_TRUE(outcome.leftAs.empty());
            continue;
        }
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(outcome.leftAs, folder + "/" + left[0]);
        EXPECT_TRUE(privateName().match(QString::fromStdString(left[0])).hasMatch()) << left[0];
        const Tree tree = treeOf(outcome.leftAs);
        EXPECT_TRUE(tree.hidden.empty());
        EXPECT_EQ(tree.files.size(), at == At::fifthMember ? 4u : 20u);
        EXPECT_FALSE(tree.files.count("b/big")) << "the member cut part way goes";
        for (const auto& [path, data] : tree.files)
            EXPECT_EQ(data, all.at(path)) << path;
    }
}

} // namespace

// A gzip stream whose checksum fails at its end vouches for none of the files
// written from it: the folder keeps its private name and the result says where
// it is, while the same archive sound takes its name.
TEST(ArchiveUnpack, FilesFromAStreamWhoseCheckFailedNeverTakeTheArchiveName)
{
    Scratch s;
    const std::string sound = s / "sound.tar.gz";
    // Each larger than the inflater's block: "d/one" is written whole before
    // the block that holds the check fails.
    const size_t large = size_t(8) << 20;
    writeArchive(sound, Kind::TarGz, {file("d/one", std::string(large, '1')), file("two", std::string(large, '2'))});
    std::string bytes = readFile(sound);
    ASSERT_GT(bytes.size(), 8u);
    bytes[bytes.size() - 8] ^= 0x01; // the trailer's CRC-32
    const std::string damaged = s / "damaged.tar.gz";
    writeFile(damaged, bytes);
    for (const bool isDamaged : {false, true}) {
        SCOPED_TRACE(isDamaged ? "damaged" : "sound");
        const std::string folder = s / (isDamaged ? "into-damaged" : "into-sound");
        ::mkdir(folder.c_str(), 0755);
        const ArchiveUnpack::Outcome outcome =
            ArchiveUnpack::run(isDamaged ? damaged : sound, folder, "arch", nullptr, nullptr);
        const std::vector<std::string> left = namesIn(folder);
        ASSERT_EQ(left.size(), 1u);
        if (!isDamaged) {
            EXPECT_TRUE(outcome.error.isEmpty()) << outcome.error.toStdString();
            EXPECT_EQ(left[0], "arch");
            EXPECT_EQ(outcome.named, folder + "/arch");
            continue;
        }
        EXPECT_FALSE(outcome.error.isEmpty());
        EXPECT_TRUE(outcome.named.empty());
        EXPECT_TRUE(privateName().match(QString::fromStdString(left[0])).hasMatch()) << left[0];
        EXPECT_EQ(outcome.leftAs, folder + "/" + left[0]);
    }
}

namespace {

// A tar member as ustar writes it: header, data, padding to its block.
std::string tarMember(const std::string& name, const std::string& data)
{
    return ustarHeader(name, data.size()) + data + std::string((512 - data.size() % 512) % 512, '\0');
}

// Text that compresses and differs from file to file.
std::string textOf(size_t size, size_t seed)
{
    std::string out(size, ' ');
    for (size_t i = 0; i < size; ++i)
        out[i] = char('a' + (i * 31 + seed * 7 + i / 97) % 26);
    return out;
}

} // namespace

// The folder takes the archive's name only after a pass that read the archive
// to its end with no damage. A plain tar cut inside its last member's data, a
// damaged .tar.Z and a gzip stream cut one or two bytes into its next member
// leave it under its private name, which the outcome gives; members left out
// by rule (a symbolic link, a named pipe) still let it take its name.
TEST(ArchiveUnpack, OnlyAPassWithNoDamageGivesTheFolderItsName)
{
    Scratch s;
    std::string tar;
    for (int i = 0; i < 7; ++i)
        tar += tarMember("f" + std::to_string(i) + ".txt", textOf(30'000 + size_t(i) * 15'000, size_t(i)));
    std::string cutTar = tar + std::string(1024, '\0');
    cutTar.resize(tar.size() - 2000); // inside the last member's data

    std::string damagedZ = compressed(archive_write_add_filter_compress, tar + std::string(1024, '\0'));
    // One bit of a code flipped: the stream, which holds no check, decodes on,
    // and the tar header it yields fails its own check.
    damagedZ[3495] = char(damagedZ[3495] ^ 0x01);

    // One gzip member a file, as parallel compressors write them; the tar's
    // end blocks are left out, as some writers do.
    std::string members;
    std::string fourth;
    for (int i = 0; i < 7; ++i) {
        const std::string part =
            gzipped(tarMember("f" + std::to_string(i) + ".txt", textOf(30'000 + size_t(i) * 15'000, size_t(i))));
        if (i == 3)
            fourth = part;
        if (i < 3)
            members += part;
    }

    const std::string byRule = s / "rule.tar";
    writeArchive(byRule, Kind::Pax, {file("d/one", "1"), symlinkMember("d/link", "one"), special("pipe", AE_IFIFO),
                                     file("two", "2")});
    const struct {
        const char* name;
        std::string bytes; // empty: the archive written above
        const char* extension;
        bool named;
    } cases[] = {
        {"whole", tar + std::string(1024, '\0'), ".tar", true},
        {"links and special files left out", "", ".tar", true},
        {"plain tar cut in its last member's data", cutTar, ".tar", false},
        {"damaged .tar.Z", damagedZ, ".tar.Z", false},
        {"gzip cut one byte into its next member", members + fourth.substr(0, 1), ".tar.gz", false},
        {"gzip cut two bytes into its next member", members + fourth.substr(0, 2), ".tar.gz", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string archive = byRule;
        if (!c.bytes.empty()) {
            archive = s / ("case" + std::to_string(n) + c.extension);
            writeFile(archive, c.bytes);
        }
        const std::string folder = s / ("into" + std::to_string(n++));
        ::mkdir(folder.c_str(), 0755);
        const ArchiveUnpack::Outcome outcome = ArchiveUnpack::run(archive, folder, "arch", nullptr, nullptr);
        const std::vector<std::string> left = namesIn(folder);
        ASSERT_EQ(left.size(), 1u) << outcome.error.toStdString();
        if (c.named) {
            EXPECT_EQ(outcome.named, folder + "/arch");
            EXPECT_TRUE(outcome.leftAs.empty());
            // What was left out by rule is said all the same.
            EXPECT_EQ(outcome.error.isEmpty(), !c.bytes.empty()) << outcome.error.toStdString();
            continue;
        }
        EXPECT_FALSE(outcome.error.isEmpty());
        EXPECT_TRUE(outcome.named.empty()) << outcome.named;
        EXPECT_TRUE(privateName().match(QString::fromStdString(left[0])).hasMatch()) << left[0];
        EXPECT_EQ(outcome.leftAs, folder + "/" + left[0]);
    }
}
