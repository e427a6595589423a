#include "ArchiveFixture.h"
#include "core/ArchiveExtract.h"
#include "core/ArchiveReader.h"
#include "core/ExtractRoom.h"
#include "core/Archives.h"
#include "core/SysError.h"
#include "support/TestLanguage.h"

#include <algorithm>
#include <csignal>
#include <sys/resource.h>
#include <dirent.h>
#include <chrono>
#include <future>
#include <thread>
#include <limits>
#include <map>

namespace {

std::vector<std::string> folderNames(const std::string& path)
{
    std::vector<std::string> out;
    if (DIR* d = ::opendir(path.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                out.push_back(e->d_name);
        ::closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string extractError(const std::string& archive, const std::vector<std::string>& items, const std::string& to)
{
    try {
        Archives::extract(archive, items, to);
    } catch (const SysError& error) {
        return error.message.toStdString();
    }
    return "no error";
}

struct ExtractOutcome {
    std::vector<std::string> made;
    std::vector<std::string> failed; // members named as not extracted, sorted
    std::vector<int> codes;          // their errno, in the same order
    std::string message;
    bool error = false;
};

template <typename Run>
ExtractOutcome outcomeOf(Run run)
{
    ExtractOutcome out;
    try {
        out.made = run();
    } catch (const Archives::ExtractError& error) {
        out.error = true;
        out.made = error.made;
        out.message = error.message.toStdString();
        std::vector<Archives::Failure> failures = error.failures;
        std::sort(failures.begin(), failures.end(),
                  [](const Archives::Failure& a, const Archives::Failure& b) { return a.member < b.member; });
        for (const Archives::Failure& failure : failures) {
            out.failed.push_back(failure.member);
            out.codes.push_back(failure.code);
        }
    }
    return out;
}

ExtractOutcome extractOutcome(const std::string& archive, const std::vector<std::string>& items, const std::string& to)
{
    return outcomeOf([&] { return Archives::extract(archive, items, to); });
}

ExtractOutcome extractAllOutcome(const std::string& archive, const std::string& to)
{
    return outcomeOf([&] { return Archives::extractAll(archive, to); });
}

} // namespace

TEST(ArchiveExtract, AFolderItemLandsUnderItsOwnName)
{
    Scratch s;
    const std::string zip = s / "a.zip";
    writeArchive(zip, Kind::Zip, {file("dir/sub/file", "data"), file("dir/other", "o"), dir("dir/sub/empty/")});
    const std::string to = s / "T";
    EXPECT_EQ(Archives::extract(zip, {"dir/sub"}, to), (std::vector<std::string>{to + "/sub"}));
    EXPECT_EQ(folderNames(to), (std::vector<std::string>{"sub"}));
    EXPECT_EQ(folderNames(to + "/sub"), (std::vector<std::string>{"empty", "file"}));
    EXPECT_EQ(readFile(to + "/sub/file"), "data");
}

TEST(ArchiveExtract, SeveralItemsComeBackSorted)
{
    Scratch s;
    const std::string tgz = s / "a.tar.gz";
    writeArchive(tgz, Kind::TarGz, {file("a/x", "1"), file("b", "2"), file("c.txt", "3"), file("a/y", "4")});
    const std::string to = s / "T";
    EXPECT_EQ(Archives::extract(tgz, {"b", "a"}, to), (std::vector<std::string>{to + "/a", to + "/b"}));
    EXPECT_EQ(folderNames(to), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(readFile(to + "/a/y"), "4");

    const std::string single = s / "S";
    EXPECT_EQ(Archives::extract(tgz, {"/c.txt"}, single), (std::vector<std::string>{single + "/c.txt"}));
    EXPECT_EQ(readFile(single + "/c.txt"), "3");

    // Items that name no member, or clean to nothing, extract nothing without an error.
    EXPECT_TRUE(Archives::extract(tgz, {"nothing", "../a", ""}, s / "N").empty());
}

TEST(ArchiveExtract, NothingIsWrittenOutsideTheDestination)
{
    Scratch s;
    const std::string tgz = s / "evil.tar.gz";
    writeArchive(tgz, Kind::TarGz,
                 {file("../evil", "x"), file("/etc/x", "abs"), symlinkMember("ln", s.path()), file("ok", "fine")});
    const std::string to = s / "T";
    const ExtractOutcome outcome = extractOutcome(tgz, {"etc", "ln", "ok", "../evil"}, to);
    EXPECT_EQ(outcome.made, (std::vector<std::string>{to + "/etc", to + "/ok"}));
    EXPECT_EQ(outcome.failed, (std::vector<std::string>{"ln"})); // the link is never made, and said so
    EXPECT_EQ(readFile(to + "/etc/x"), "abs");
    EXPECT_FALSE(exists(s / "evil"));
    EXPECT_FALSE(exists(to + "/ln"));
    EXPECT_EQ(folderNames(to), (std::vector<std::string>{"etc", "ok"}));
}

TEST(ArchiveExtract, ALinkAlreadyInTheDestinationIsNeverFollowed)
{
    Scratch s;
    const std::string outside = s / "outside";
    ::mkdir(outside.c_str(), 0755);
    const std::string to = s / "T";
    ::mkdir(to.c_str(), 0755);
    ::symlink(outside.c_str(), (to + "/d").c_str());
    const std::string tgz = s / "a.tar.gz";
    writeArchive(tgz, Kind::TarGz, {file("d/x", "through the link")});
    EXPECT_THROW(Archives::extract(tgz, {"d"}, to), SysError);
    EXPECT_TRUE(folderNames(outside).empty());
}

// Every date the archive stores is applied, to files and folders alike: 0 (as
// reproducible builds write them) and dates before 1970 are dates too. (A zip
// stores its dates as unsigned seconds, so none before 1970.)
TEST(ArchiveExtract, MembersKeepTheirDatesOf1970AndBefore)
{
    Scratch s;
    const auto mtimeOf = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_mtim.tv_sec) : INT64_MIN;
    };
    const struct {
        Kind kind;
        std::vector<int64_t> dates;
    } cases[] = {{Kind::TarGz, {1'234'567'890, 0, -1, -315'619'200}}, {Kind::Zip, {1'234'567'890, 0}}};
    for (const auto& c : cases) {
        std::vector<Member> members;
        for (const int64_t date : c.dates) {
            members.push_back(Member{"d" + std::to_string(date), Member::Dir, {}, {}, date});
            members.push_back(file("d" + std::to_string(date) + "/f", "1", date));
        }
        const std::string archive = s / (c.kind == Kind::Zip ? "dated.zip" : "dated.tar.gz");
        writeArchive(archive, c.kind, members);
        const std::string all = archive + ".all";
        Archives::extractAll(archive, all);
        for (const int64_t date : c.dates) {
            const std::string name = "d" + std::to_string(date);
            SCOPED_TRACE(archive + " " + name);
            EXPECT_EQ(mtimeOf(all + "/" + name), date);
            EXPECT_EQ(mtimeOf(all + "/" + name + "/f"), date);
            const std::string some = archive + "." + name;
            Archives::extract(archive, {name}, some);
            EXPECT_EQ(mtimeOf(some + "/" + name), date);
            EXPECT_EQ(mtimeOf(some + "/" + name + "/f"), date);
        }
    }
}

TEST(ArchiveExtract, EncryptedMembersAreSkippedOrReported)
{
    Scratch s;
    const std::string zip = s / "enc.zip";
    writeArchive(zip, Kind::ZipEncrypted, {file("secret.txt", "hidden")});
    {
        ScopedLanguage english(true);
        EXPECT_EQ(extractError(zip, {"secret.txt"}, s / "E"), "Encrypted (not supported): secret.txt");
    }
    EXPECT_EQ(extractError(zip, {"secret.txt"}, s / "F"), "Chiffré (non pris en charge) : secret.txt");
    EXPECT_FALSE(exists(s / "F/secret.txt"));

    // Next to an extracted member an encrypted one is still named: the run is a failure.
    const std::string mixed = s / "mixed.zip";
    writeArchive(mixed, Kind::ZipEncrypted, {dir("d/"), file("d/secret.txt", "hidden")});
    const std::string to = s / "M";
    const ExtractOutcome outcome = extractOutcome(mixed, {"d"}, to);
    EXPECT_EQ(outcome.made, (std::vector<std::string>{to + "/d"}));
    EXPECT_EQ(outcome.failed, (std::vector<std::string>{"d/secret.txt"}));
    EXPECT_EQ(outcome.message, "Chiffré (non pris en charge) : d/secret.txt");
    EXPECT_TRUE(folderNames(to + "/d").empty());
}

TEST(ArchiveExtract, CancellationLeavesNoPartialFile)
{
    Scratch s;
    const std::string tgz = s / "big.tar.gz";
    writeArchive(tgz, Kind::TarGz, {file("first", "done"), file("big.bin", std::string(1 << 20, 'z')), file("last", "l")});
    const std::string to = s / "T";
    auto token = std::make_shared<CancelToken>();
    std::vector<std::string> announced;
    EXPECT_THROW(Archives::extract(tgz, {"first", "big.bin", "last"}, to, token,
                                   [&](const std::string& name) {
                                       announced.push_back(name);
                                       if (name == "big.bin")
                                           token->cancel();
                                   }),
                 CancelledError);
    EXPECT_EQ(announced, (std::vector<std::string>{"first", "big.bin"}));
    // The finished file stays; the interrupted one leaves nothing, not even its temporary.
    EXPECT_EQ(folderNames(to), (std::vector<std::string>{"first"}));
}

TEST(ArchiveExtract, DamagedDataLeavesNoTruncatedFile)
{
    Scratch s;
    const std::string tar = s / "data.tar";
    std::string noise(300000, 0);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919) ^ (i >> 5));
    writeArchive(tar, Kind::Pax, {file("ok", "fine"), file("noise.bin", noise)});
    const std::string bytes = readFile(tar);
    const std::string cut = s / "cut.tar";
    writeFile(cut, bytes.substr(0, bytes.size() - 200000));
    const std::string to = s / "T";
    const std::string error = extractError(cut, {"ok", "noise.bin"}, to);
    EXPECT_EQ(error.rfind("noise.bin : ", 0), 0u) << error;
    EXPECT_EQ(folderNames(to), (std::vector<std::string>{"ok"}));
}

TEST(ArchiveExtract, HardLinkMembersGetTheirData)
{
    Scratch s;
    const std::string tar = s / "links.tar";
    writeArchive(tar, Kind::Pax, {file("a.txt", "hello"), hardlink("b.txt", "a.txt"), hardlink("sub/c.txt", "a.txt")});

    // The link alone: its data lies in a member outside the items.
    const std::string alone = s / "A";
    EXPECT_EQ(Archives::extract(tar, {"b.txt"}, alone), (std::vector<std::string>{alone + "/b.txt"}));
    EXPECT_EQ(readFile(alone + "/b.txt"), "hello");

    // With the target extracted in the same call.
    const std::string all = s / "B";
    Archives::extract(tar, {"a.txt", "b.txt", "sub"}, all);
    for (const char* name : {"a.txt", "b.txt", "sub/c.txt"})
        EXPECT_EQ(readFile(all + "/" + name), "hello") << name;

    // cpio's newc carries the data with the last name of the group.
    const std::string cpio = s / "links.cpio";
    writeArchive(cpio, Kind::CpioNewc,
                 {file("a.txt", ""), hardlink("b.txt", "a.txt"), hardlink("c.txt", "a.txt", "hello")});
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        const std::string to = s / (std::string("C-") + name);
        Archives::extract(cpio, {name}, to);
        EXPECT_EQ(readFile(to + "/" + name), "hello") << name;
    }

    // A link whose target is not in the archive is named as such, not an empty file.
    const std::string broken = s / "broken.tar";
    writeArchive(broken, Kind::Pax, {hardlink("b.txt", "gone.txt")});
    EXPECT_EQ(extractError(broken, {"b.txt"}, s / "D"), "b.txt : Lien physique vers un membre absent de l'archive : gone.txt");
    EXPECT_FALSE(exists(s / "D/b.txt"));
}

TEST(ArchiveExtract, UnreadableArchiveFailsBeforeWriting)
{
    Scratch s;
    writeFile(s / "bad.zip", "nothing like an archive");
    EXPECT_THROW(Archives::extract(s / "bad.zip", {"x"}, s / "T"), SysError);
    EXPECT_FALSE(exists(s / "T"));
}

TEST(ArchiveExtract, APartialExtractionNamesEveryMemberLeftOut)
{
    Scratch s;
    const std::string tar = s / "mixed.tar";
    writeArchive(tar, Kind::Pax,
                 {file("d/first.txt", "1"), file("d/sub/../../evil", "climbs"), symlinkMember("d/link", "/etc/passwd"),
                  hardlink("d/outside", "../../etc/passwd"), file("d/last.txt", "2"), file("other", "not asked")});
    ScopedLanguage english(true);
    const std::string to = s / "T";
    const ExtractOutcome outcome = extractOutcome(tar, {"d"}, to);
    EXPECT_TRUE(outcome.error);
    EXPECT_EQ(outcome.made, (std::vector<std::string>{to + "/d"}));
    EXPECT_EQ(outcome.failed, (std::vector<std::string>{"d/link", "d/outside", "d/sub/../../evil"}));
    EXPECT_NE(outcome.message.find("d/link : Symbolic link (not extracted)"), std::string::npos) << outcome.message;
    EXPECT_NE(outcome.message.find("d/outside : Hard link to outside the archive (refused)"), std::string::npos)
        << outcome.message;
    EXPECT_NE(outcome.message.find("d/sub/../../evil : Refused: the name leads out of the folder"), std::string::npos)
        << outcome.message;
    // What could be extracted is there; nothing else is.
    EXPECT_EQ(readFile(to + "/d/first.txt"), "1");
    EXPECT_EQ(readFile(to + "/d/last.txt"), "2");
    EXPECT_EQ(folderNames(to + "/d"), (std::vector<std::string>{"first.txt", "last.txt"}));
    EXPECT_FALSE(exists(s / "evil"));
    EXPECT_FALSE(exists(to + "/evil"));
}

TEST(ArchiveExtract, AMemberThatCannotBeWrittenDoesNotStopTheOthers)
{
    Scratch s;
    const std::string tar = s / "bad-members.tar";
    const std::string longName(300, 'n');
    writeArchive(tar, Kind::Pax,
                 {file("a", "a file"), file("a/b", "under a file"), file(longName, "too long"), file("sub/" + longName, "x"),
                  file("good", "written"), dir("c/"), file("c", "over a folder"), file("z/late", "also written")});
    const std::string to = s / "T";
    const ExtractOutcome outcome = extractOutcome(tar, {"a", longName, "sub", "good", "c", "z"}, to);
    EXPECT_TRUE(outcome.error);
    EXPECT_EQ(outcome.failed, (std::vector<std::string>{"a/b", "c", longName, "sub/" + longName}));
    EXPECT_EQ(outcome.codes, (std::vector<int>{ENOTDIR, EISDIR, ENAMETOOLONG, ENAMETOOLONG}));
    // Each line names its member and keeps the system's own text.
    for (int code : {ENOTDIR, EISDIR, ENAMETOOLONG})
        EXPECT_NE(outcome.message.find(SysError::fromErrno(code).message.toStdString()), std::string::npos)
            << outcome.message;
    EXPECT_NE(outcome.message.find("a/b : "), std::string::npos) << outcome.message;
    EXPECT_EQ(readFile(to + "/a"), "a file");
    EXPECT_EQ(readFile(to + "/good"), "written");
    EXPECT_EQ(readFile(to + "/z/late"), "also written");
    // "sub" holds nothing that could be written: it is no result.
    EXPECT_EQ(outcome.made, (std::vector<std::string>{to + "/a", to + "/c", to + "/good", to + "/z"}));
}

TEST(ArchiveExtract, SpecialMembersAreReportedNotCreated)
{
    Scratch s;
    const std::string tar = s / "special.tar";
    ASSERT_NO_FATAL_FAILURE(writeArchive(tar, Kind::Pax, {special("d/pipe", AE_IFIFO), special("d/tty", AE_IFCHR), file("d/ok", "ok")}));

    ScopedLanguage english(true);
    const std::string to = s / "T";
    const ExtractOutcome outcome = extractOutcome(tar, {"d"}, to);
    EXPECT_EQ(outcome.failed, (std::vector<std::string>{"d/pipe", "d/tty"}));
    EXPECT_NE(outcome.message.find("d/pipe : Named pipe (not extracted)"), std::string::npos) << outcome.message;
    EXPECT_EQ(folderNames(to + "/d"), (std::vector<std::string>{"ok"}));
}

TEST(ArchiveExtract, AFifoOrDeviceNamedLikeAnArchiveNeverHangs)
{
    Scratch s;
    const std::string fifo = s / "pipe.zip";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
        auto listed = std::async(std::launch::async, [path] { return Archives::list(path, "").has_value(); });
        auto extracted = std::async(std::launch::async, [path, &s] {
            try {
                Archives::extract(path, {"x"}, s / "T");
            } catch (const SysError&) {
                return true;
            }
            return false;
        });
        const bool done = listed.wait_for(std::chrono::seconds(5)) == std::future_status::ready
                          && extracted.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        if (!done) {
            // Unblock the reader so that the test can end, then fail.
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
            ADD_FAILURE() << path << " blocked";
            listed.wait();
            extracted.wait();
            continue;
        }
        EXPECT_FALSE(listed.get()) << path;
        EXPECT_TRUE(extracted.get()) << path;
    }
    EXPECT_FALSE(exists(s / "T"));
}

TEST(ArchiveExtract, HardLinkDataOutsideTheItemsCostsOneExtraPass)
{
    Scratch s;
    const std::string tar = s / "groups.tar";
    std::vector<Member> members;
    std::vector<std::string> links;
    constexpr int groups = 30;
    for (int i = 0; i < groups; ++i) {
        members.push_back(file("data/g" + std::to_string(i), "group " + std::to_string(i)));
        members.push_back(hardlink("links/l" + std::to_string(i), "data/g" + std::to_string(i)));
        links.push_back("links/l" + std::to_string(i));
    }
    writeArchive(tar, Kind::Pax, members);
    HeaderSeam seam(countingNextHeader);
    headerReads = 0;
    const std::string to = s / "T";
    Archives::extract(tar, links, to);
    // One pass to the end, one more up to the last group's data.
    EXPECT_LE(headerReads, 2 * (2 * groups + 1));
    for (int i = 0; i < groups; ++i)
        EXPECT_EQ(readFile(to + "/l" + std::to_string(i)), "group " + std::to_string(i));
}

// The reader below cancels the extraction on the second block of the archive
// file read after the member "first" was written, and counts the blocks read after that.
namespace {
std::shared_ptr<CancelToken> cancelledInside;
bool firstWritten = false;
int blocksAfterFirst = 0;
int blocksAfterCancel = 0;

ssize_t cancellingRead(int fd, void* buffer, size_t size)
{
    if (cancelledInside->isCancelled())
        ++blocksAfterCancel;
    else if (firstWritten && ++blocksAfterFirst == 2)
        cancelledInside->cancel();
    return ::read(fd, buffer, size);
}
} // namespace

TEST(ArchiveExtract, CancellationIsSeenInsideALongMember)
{
    // 1 GiB of zeros between two small members, made of gzip members of 1 MiB
    // each (a gzip stream may hold several): about 16 blocks of the file, which
    // libarchive inflates in one pass over the member.
    Scratch s;
    const std::string tgz = s / "long.tar.gz";
    writeLongTarGz(tgz, "first", "long.bin", 1024, "last");
    ASSERT_GT(readFile(tgz).size(), size_t(8 * 65536));
    cancelledInside = std::make_shared<CancelToken>();
    firstWritten = false;
    blocksAfterFirst = blocksAfterCancel = 0;
    BlockReadSeam seam(cancellingRead);
    EXPECT_THROW(Archives::extract(tgz, {"first", "last"}, s / "T", cancelledInside,
                                   [](const std::string& name) { firstWritten = firstWritten || name == "first"; }),
                 CancelledError);
    ASSERT_TRUE(cancelledInside->isCancelled()) << "the extraction ended before the cancel";
    // Seen before the next block, not after the whole member.
    EXPECT_EQ(blocksAfterCancel, 0);
    EXPECT_EQ(readFile(s / "T/first"), "1");
    EXPECT_FALSE(exists(s / "T/last"));
}

// A file written straight under its name or through a temporary one: a failed
// write leaves neither a truncated file nor a temporary, names the member, and an
// existing file stays as it was.
TEST(ArchiveExtract, AWriteThatFailsMidwayLeavesNothingAndNamesTheMember)
{
    constexpr rlim_t limit = 64 * 1024;
    struct Case {
        const char* name;
        size_t size;
        bool existing; // a file of that name is already in the destination
    };
    const Case cases[] = {
        {"small-new", 200 * 1024, false},                               // written in place
        {"at-limit-new", size_t(ArchiveExtract::directLimit), false},   // written in place
        {"large-new", size_t(ArchiveExtract::directLimit) + 1, false},  // through a temporary name
        {"small-existing", 200 * 1024, true},
        {"large-existing", 2 * 1024 * 1024, true},
    };
    Scratch s;
    std::vector<Member> members{file("before", "written first")};
    std::vector<std::string> items{"before", "after"};
    const std::string to = s / "T";
    ::mkdir(to.c_str(), 0755);
    for (const Case& c : cases) {
        members.push_back(file(c.name, std::string(c.size, 'x')));
        items.push_back(c.name);
        if (c.existing)
            writeFile(to + "/" + c.name, "the old contents");
    }
    members.push_back(file("after", "written last"));
    const std::string tgz = s / "sizes.tar.gz";
    writeArchive(tgz, Kind::TarGz, members);

    // Writes past the limit fail with EFBIG instead of raising SIGXFSZ.
    struct sigaction ignore {};
    struct sigaction previousAction {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &previousAction);
    rlimit previous {};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    rlimit small = previous;
    small.rlim_cur = limit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const ExtractOutcome outcome = extractOutcome(tgz, items, to);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    ::sigaction(SIGXFSZ, &previousAction, nullptr);

    std::vector<std::string> failed;
    std::vector<std::string> left{"after", "before"};
    for (const Case& c : cases) {
        failed.push_back(c.name);
        if (c.existing) {
            left.push_back(c.name);
            EXPECT_EQ(readFile(to + "/" + c.name), "the old contents") << c.name;
        }
    }
    std::sort(failed.begin(), failed.end());
    std::sort(left.begin(), left.end());
    EXPECT_TRUE(outcome.error);
    EXPECT_EQ(outcome.failed, failed);
    EXPECT_EQ(outcome.codes, std::vector<int>(failed.size(), EFBIG));
    EXPECT_EQ(folderNames(to), left); // no truncated file, no temporary
    EXPECT_EQ(readFile(to + "/before"), "written first");
    EXPECT_EQ(readFile(to + "/after"), "written last");
}

// What is already at a member's name is replaced whole, whatever the member's
// size: never written into, never followed when it is a link.
TEST(ArchiveExtract, AnExistingNameIsReplacedWhole)
{
    Scratch s;
    const std::string outside = s / "outside";
    writeFile(outside, "outside the destination");
    const std::string large(size_t(ArchiveExtract::directLimit) + 10, 'L');
    struct Case {
        const char* name;
        std::string data;
        enum { file, longerFile, link, danglingLink, none } there;
    };
    const std::vector<Case> cases{
        {"short-over-longer", "new", Case::longerFile},
        {"short-over-short", "new text", Case::file},
        {"large-over-file", large, Case::longerFile},
        {"over-link", "new", Case::link},
        {"large-over-link", large, Case::link},
        {"over-dangling-link", "new", Case::danglingLink},
        {"free", "new", Case::none},
    };
    const std::string to = s / "T";
    ::mkdir(to.c_str(), 0755);
    std::vector<Member> members;
    std::vector<std::string> items;
    std::map<std::string, ino_t> inodes;
    for (const Case& c : cases) {
        const std::string at = to + "/" + c.name;
        if (c.there == Case::file || c.there == Case::longerFile) {
            writeFile(at, c.there == Case::file ? "old text" : "the old, longer contents of this file");
        } else if (c.there == Case::link) {
            ASSERT_EQ(::symlink(outside.c_str(), at.c_str()), 0);
        } else if (c.there == Case::danglingLink) {
            ASSERT_EQ(::symlink((s / "nowhere").c_str(), at.c_str()), 0);
        }
        struct stat st {};
        if (::lstat(at.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            inodes[c.name] = st.st_ino;
        members.push_back(file(c.name, c.data));
        items.push_back(c.name);
    }
    const std::string tgz = s / "over.tar.gz";
    writeArchive(tgz, Kind::TarGz, members);
    // Something else holds the old inodes, so the system cannot hand one back.
    std::vector<int> held;
    for (const Case& c : cases)
        if (c.there == Case::file || c.there == Case::longerFile)
            held.push_back(::open((to + "/" + c.name).c_str(), O_RDONLY | O_CLOEXEC));
    const ExtractOutcome outcome = extractOutcome(tgz, items, to);
    for (int fd : held)
        ::close(fd);
    EXPECT_FALSE(outcome.error) << outcome.message;
    for (const Case& c : cases) {
        const std::string at = to + "/" + c.name;
        struct stat st {};
        ASSERT_EQ(::lstat(at.c_str(), &st), 0) << c.name;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << c.name;
        EXPECT_EQ(readFile(at), c.data) << c.name;
        if (inodes.count(c.name)) {
            EXPECT_NE(st.st_ino, inodes[c.name]) << c.name << ": written into, not replaced";
        }
    }
    EXPECT_EQ(readFile(outside), "outside the destination");
    EXPECT_FALSE(exists(s / "nowhere"));
    EXPECT_EQ(folderNames(to).size(), cases.size()); // no temporary left
}

// ---- The whole archive

TEST(ArchiveExtract, EverythingLandsUnderItsOwnPathInOnePass)
{
    Scratch s;
    const std::string tgz = s / "all.tar.gz";
    writeArchive(tgz, Kind::TarGz,
                 {dir("./"), file("top.txt", "t"), file("d/e/f.txt", "deep"), dir("empty/"), file("./d/g", "g")});
    HeaderSeam seam(countingNextHeader);
    headerReads = 0;
    const std::string to = s / "T";
    EXPECT_EQ(Archives::extractAll(tgz, to), (std::vector<std::string>{to + "/d", to + "/empty", to + "/top.txt"}));
    EXPECT_EQ(headerReads, 6); // five members and the end
    EXPECT_EQ(readFile(to + "/d/e/f.txt"), "deep");
    EXPECT_EQ(readFile(to + "/d/g"), "g");
    EXPECT_EQ(folderNames(to + "/empty"), std::vector<std::string>{});
}

// What no listing shows is still named when it is not written.
TEST(ArchiveExtract, EverythingNamesEachMemberNotWritten)
{
    Scratch s;
    const std::string tar = s / "hidden.tar";
    writeArchive(tar, Kind::Pax,
                 {file("ok", "fine"), symlinkMember("ln", "/etc/passwd"), file("../up", "climbs"),
                  file("sub/../../x", "climbs too"), hardlink("hl", "../../etc/passwd"), file("/abs", "abs"),
                  special("pipe", AE_IFIFO), hardlink("to-ln", "ln")});
    ScopedLanguage english(true);
    const std::string to = s / "T";
    const ExtractOutcome outcome = extractAllOutcome(tar, to);
    EXPECT_TRUE(outcome.error);
    EXPECT_EQ(outcome.made, (std::vector<std::string>{to + "/abs", to + "/ok"}));
    EXPECT_EQ(outcome.failed, (std::vector<std::string>{"../up", "hl", "ln", "pipe", "sub/../../x", "to-ln"}));
    EXPECT_NE(outcome.message.find("../up : Refused: the name leads out of the folder"), std::string::npos)
        << outcome.message;
    EXPECT_NE(outcome.message.find("hl : Hard link to outside the archive (refused)"), std::string::npos)
        << outcome.message;
    EXPECT_EQ(folderNames(to), (std::vector<std::string>{"abs", "ok"}));
    EXPECT_FALSE(exists(s / "up"));
    EXPECT_FALSE(exists(s / "x"));
}

// A zip whose central directory sends a member to a wrong offset lists the
// members before it and reports damage; unpacking it whole names every member
// the directory holds that was not written.
TEST(ArchiveExtract, EverythingFromADamagedArchiveNamesWhatWasNotWritten)
{
    Scratch s;
    const std::string zip = s / "wrong.zip";
    writeArchive(zip, Kind::Zip, {file("a.txt", "first"), file("d/b.txt", "second"), file("c.txt", "third")});
    pointZipEntryAt(zip, 1, 5);
    const Archives::Listing listing = Archives::listing(zip);
    ASSERT_FALSE(listing.damage.empty());
    std::vector<std::string> listed;
    for (const Archives::Entry& entry : listing.entries)
        listed.push_back(entry.path);
    EXPECT_EQ(listed, std::vector<std::string>{"a.txt"});

    const std::string to = s / "T";
    const ExtractOutcome outcome = extractAllOutcome(zip, to);
    EXPECT_TRUE(outcome.error);
    EXPECT_EQ(outcome.made, (std::vector<std::string>{to + "/a.txt"}));
    EXPECT_EQ(outcome.failed, (std::vector<std::string>{"c.txt", "d/b.txt"}));
    EXPECT_NE(outcome.message.find(listing.damage), std::string::npos) << outcome.message;
    EXPECT_EQ(readFile(to + "/a.txt"), "first");

    // Two directory entries sent to one local header: libarchive delivers one
    // member there, whose data fails its check, and never the other; both are
    // named, though the listing shows no damage.
    const std::string twice = s / "twice.zip";
    writeArchive(twice, Kind::Zip, {file("a.txt", "11111"), file("d/b.txt", "22222"), file("c.txt", "33333")});
    pointZipEntryAt(twice, 1, zipEntryOffset(twice, 2));
    const ExtractOutcome shared = extractAllOutcome(twice, s / "W");
    EXPECT_TRUE(shared.error);
    EXPECT_EQ(shared.failed, (std::vector<std::string>{"c.txt", "d/b.txt"})) << shared.message;
    EXPECT_EQ(readFile(s / "W/a.txt"), "11111");

    // Another format names what it met and, when that is nothing, the damage itself.
    std::vector<Member> flat;
    for (int i = 0; i < 6; ++i)
        flat.push_back(file("f" + std::to_string(i), std::string(100, 'x')));
    const std::string tar = s / "flat.tar";
    writeArchive(tar, Kind::Ustar, flat);
    const std::string cut = s / "cut.tar";
    writeFile(cut, readFile(tar).substr(0, 3 * 1024 + 100)); // three members, then part of a header
    const ExtractOutcome rest = extractAllOutcome(cut, s / "U");
    EXPECT_TRUE(rest.error);
    EXPECT_EQ(rest.made, (std::vector<std::string>{s / "U/f0", s / "U/f1", s / "U/f2"}));
    EXPECT_EQ(rest.failed, std::vector<std::string>{""}) << rest.message;
    EXPECT_FALSE(rest.message.empty());

    // Not one member readable: the archive is unreadable, and nothing is made.
    writeFile(cut, readFile(tar).substr(0, 100));
    EXPECT_THROW(Archives::extractAll(cut, s / "V"), SysError);
    EXPECT_FALSE(exists(s / "V"));
}

// Hard links are followed as bsdtar follows them on disk: through a chain to
// the file that holds the data, and to the file a name held when the link was
// read, not to a later member of that name.
TEST(ArchiveExtract, HardLinksFollowChainsAndTheFileTheyNamedWhenRead)
{
    Scratch s;
    const std::string chain = s / "chain.tar";
    writeArchive(chain, Kind::Pax, {file("a", "hello world"), hardlink("b", "a"), hardlink("c", "b")});
    const std::string twice = s / "twice.tar";
    writeArchive(twice, Kind::Pax, {file("a", "first"), hardlink("l", "a"), file("a", "second!")});
    const std::string cpio = s / "chain.cpio";
    // cpio knows a file by its inode and brings its data with the last name.
    writeArchive(cpio, Kind::CpioNewc, {file("a", ""), hardlink("b", "a"), hardlink("c", "a", "hello world")});

    const struct {
        std::string archive;
        std::vector<std::string> items; // empty: everything
        std::map<std::string, std::string> expected;
    } cases[] = {
        {chain, {"c"}, {{"c", "hello world"}}},
        {chain, {"b", "c"}, {{"b", "hello world"}, {"c", "hello world"}}},
        {chain, {}, {{"a", "hello world"}, {"b", "hello world"}, {"c", "hello world"}}},
        {twice, {"l"}, {{"l", "first"}}},
        {twice, {"a", "l"}, {{"a", "second!"}, {"l", "first"}}},
        {twice, {}, {{"a", "second!"}, {"l", "first"}}},
        {cpio, {"a"}, {{"a", "hello world"}}},
        {cpio, {}, {{"a", "hello world"}, {"b", "hello world"}, {"c", "hello world"}}},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string to = s / ("T" + std::to_string(n++));
        if (c.items.empty())
            Archives::extractAll(c.archive, to);
        else
            Archives::extract(c.archive, c.items, to);
        std::map<std::string, std::string> got;
        for (const std::string& name : folderNames(to))
            got[name] = readFile(to + "/" + name);
        EXPECT_EQ(got, c.expected) << c.archive << " " << c.items.size();
    }
}

TEST(ArchiveExtract, SparseMembersKeepTheirHoles)
{
    // A 32 MiB disk image holding 1 MiB of data, archived by GNU tar with its
    // holes listed rather than stored; both ways of extracting must keep them.
    Scratch s;
    const std::string image = s / "disk.img";
    const off_t size = off_t(32) << 20;
    std::string data(1 << 20, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char(1 + i % 251);
    {
        const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(0, ::ftruncate(fd, size));
        ASSERT_EQ(::pwrite(fd, data.data(), data.size(), off_t(9) << 20), ssize_t(data.size()));
        ::close(fd);
    }
    struct stat source {};
    ASSERT_EQ(0, ::stat(image.c_str(), &source));
    if (source.st_blocks * 512 >= size / 4)
        GTEST_SKIP() << "the scratch file system keeps no holes";
    const std::string tar = s / "sparse.tar";
    if (std::system(("tar --sparse -cf '" + tar + "' -C '" + (s / "") + "' disk.img").c_str()) != 0)
        GTEST_SKIP() << "GNU tar is not available to make the fixture";
    std::string expected(size_t(size), '\0');
    expected.replace(size_t(9) << 20, data.size(), data);
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "everything" : "one item");
        const std::string to = s / (whole ? "all" : "item");
        if (whole)
            Archives::extractAll(tar, to);
        else
            Archives::extract(tar, {"disk.img"}, to);
        struct stat copy {};
        ASSERT_EQ(0, ::stat((to + "/disk.img").c_str(), &copy));
        EXPECT_EQ(copy.st_size, size);
        EXPECT_LE(copy.st_blocks, source.st_blocks + source.st_blocks / 20 + 64) << "source blocks " << source.st_blocks;
        EXPECT_TRUE(readFile(to + "/disk.img") == expected);
    }
}

// Folders taken out of an archive keep the archive's dates, though their
// contents are written after them; a folder only implied, which has no date,
// keeps the time of the extraction.
TEST(ArchiveExtract, FoldersKeepTheirDatesOnceTheirContentsAreWritten)
{
    Scratch s;
    const std::vector<Member> members{
        Member{"d", Member::Dir, {}, {}, 1'100'000'000}, Member{"d/e", Member::Dir, {}, {}, 1'200'000'000},
        file("d/e/f.txt", "f", 1'300'000'000),           file("d/g.txt", "g"),
        Member{"d/zero", Member::Dir, {}, {}, 0},         file("d/zero/h.txt", "h"),
        file("implied/i.txt", "i")};
    const auto mtimeOf = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_mtim.tv_sec) : int64_t(-1);
    };
    for (const Kind kind : {Kind::Zip, Kind::TarGz}) {
        const std::string archive = s / (kind == Kind::Zip ? "dated.zip" : "dated.tar.gz");
        writeArchive(archive, kind, members);
        SCOPED_TRACE(archive);
        const int64_t before = int64_t(::time(nullptr));
        const std::string all = archive + ".all";
        Archives::extractAll(archive, all);
        EXPECT_EQ(mtimeOf(all + "/d"), 1'100'000'000);
        EXPECT_EQ(mtimeOf(all + "/d/e"), 1'200'000'000);
        EXPECT_EQ(mtimeOf(all + "/d/e/f.txt"), 1'300'000'000);
        EXPECT_EQ(mtimeOf(all + "/d/zero"), 0);
        EXPECT_GE(mtimeOf(all + "/implied"), before);
        // A folder copied out lands under its own name with its date.
        const std::string some = archive + ".some";
        Archives::extract(archive, {"d/e", "d"}, some);
        EXPECT_EQ(mtimeOf(some + "/d"), 1'100'000'000);
        EXPECT_EQ(mtimeOf(some + "/e"), 1'200'000'000);
    }
}

namespace {

// The sizes an archive announces are its word only: a negative one counts as
// nothing and a sum of huge ones stops at the largest count instead of wrapping
// to a small or negative figure that would pass any free-space check.
TEST(ExtractRoom, AnnouncedSizesNeverWrap)
{
    constexpr int64_t most = std::numeric_limits<int64_t>::max();
    const auto entry = [](std::string path, int64_t size, bool isDir = false) {
        Archives::Entry e;
        e.path = std::move(path);
        e.size = size;
        e.isDir = isDir;
        return e;
    };
    const std::vector<Archives::Entry> entries = {
        entry("a/x", most - 10), entry("a/y", 11),  entry("a/z", -5),  entry("a/sub", -1, true),
        entry("a/sub/w", 7),     entry("ab/v", 100), entry("b/u", 3), entry("a", 50),
    };
    struct Case {
        std::vector<std::string> folders;
        int64_t bytes;
    } cases[] = {
        {{"a"}, most},       // held, not wrapped
        {{"a/sub"}, 7},      // only what lies below
        {{"b", "ab"}, 103},  // "ab" is not below "a", nor "a" below anything
        {{"missing"}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExtractRoom::below(entries, c.folders), c.bytes) << c.folders.front();
    EXPECT_EQ(ExtractRoom::add(most, most), most);
    EXPECT_EQ(ExtractRoom::add(-7, 5), 5);
}

} // namespace
