/*
 * Checks the totals that DirSizes::compute gathers for folders and the finished results that
 * DirSizes::get hands out afterwards. Most tests go through computeAll, which runs one computation
 * to its end and records each report; the last report carries the final totals. Finished sizes are
 * kept between calls, so a test passes force when it needs a fresh walk. The cancellation tests
 * act from inside the report callback and therefore need reports to arrive while a walk is still
 * running.
 */
#include "ArchiveFixture.h"
#include "core/DirSizes.h"
#include "support/ScopedState.h"

#include <pwd.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The size points to the counters of the walk itself, which can change after a report. The
// complete flag is therefore copied at the moment of the report.
struct Report {
    std::string folder;
    DirSizePtr size;
    bool complete;
};

// The callback writes to a local vector by reference, which works because compute delivers its
// reports before it returns. The default token is created anew for each call, so a cancellation in
// one test cannot reach another.
std::vector<Report> computeAll(const std::vector<std::string>& folders, bool force,
                               const CancelTokenPtr& token = std::make_shared<CancelToken>())
{
    std::vector<Report> reports;
    DirSizes::compute(folders, force, token, [&](const std::string& folder, const DirSizePtr& size) {
        reports.push_back({folder, size, size->isComplete()});
    });
    return reports;
}

// The folder holds 1000 + 24 = 1024 bytes in two files, plus a link. The link's target lies
// outside the folder, so following it would add 100,000 bytes and show up at once in the totals.
void makeSample(const Scratch& s, const std::string& name)
{
    const std::string f = s / name;
    ::mkdir(f.c_str(), 0755);
    writeFile(f + "/kilo", std::string(1000, 'k'));
    writeFile(f + "/.hidden", std::string(24, 'h'));
    writeFile(s / "large.bin", std::string(100000, 'l'));
    ::symlink((s / "large.bin").c_str(), (f + "/link").c_str());
}

// Progress reported after every entry, for one scope.
struct ReportEveryEntry {
    // A negative interval is shorter than any time that can have passed, so no report is held back
    // for coming too soon.
    ScopedValue<std::chrono::milliseconds> interval{DirSizes::reportInterval, std::chrono::milliseconds(-1)};
};

} // namespace

TEST(DirSizes, TotalsCountFilesLinksAndFolders)
{
    Scratch s;
    makeSample(s, "f");
    std::vector<Report> reports = computeAll({s / "f"}, true);
    ASSERT_FALSE(reports.empty());
    const Report& last = reports.back();
    EXPECT_TRUE(last.complete);
    EXPECT_EQ(last.folder, s / "f");
    EXPECT_EQ(last.size->bytes.load(), 1024);
    // The three are kilo, .hidden and the link, which counts as a file but adds no bytes. The
    // measured folder itself is not among the folders, hence the 0 below.
    EXPECT_EQ(last.size->files.load(), 3);
    EXPECT_EQ(last.size->folders.load(), 0);
    EXPECT_EQ(last.size->errors.load(), 0);

    // Packages are folders whose contents count; hard links count once per name.
    const std::string p = s / "p";
    ::mkdir(p.c_str(), 0755);
    ::mkdir((p + "/Tool.app").c_str(), 0755);
    ::mkdir((p + "/Tool.app/Contents").c_str(), 0755);
    writeFile(p + "/Tool.app/Contents/bin", std::string(10, 'b'));
    writeFile(p + "/one", std::string(300, 'o'));
    ASSERT_EQ(::link((p + "/one").c_str(), (p + "/two").c_str()), 0);
    reports = computeAll({p + "/"}, true);
    const DirSizePtr size = reports.back().size;
    // Tool.app and Contents make two folders; bin, one and two make three files. The bytes are 10
    // + 300 + 300 = 610, as the hard-linked content is added under both names.
    EXPECT_EQ(size->folders.load(), 2);
    EXPECT_EQ(size->files.load(), 3);
    EXPECT_EQ(size->bytes.load(), 610);
    EXPECT_EQ(reports.back().folder, p + "/") << "reports name the folder as passed";
    // The trailing slash makes no difference to the lookup: both spellings lead to the same object
    // that the walk reported.
    EXPECT_EQ(DirSizes::get(p), size);
    EXPECT_EQ(DirSizes::get(p + "/"), size);
}

TEST(DirSizes, FinishedSizesAreReusedUnlessForced)
{
    Scratch s;
    makeSample(s, "f");
    const DirSizePtr first = computeAll({s / "f"}, true).back().size;
    writeFile(s / "f/new", "more");

    // Without force the stored object comes back in a single report and nothing is read again, so
    // it still says 1024 although the new file has added 4 bytes.
    std::vector<Report> again = computeAll({s / "f"}, false);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].size, first);
    EXPECT_EQ(first->bytes.load(), 1024);

    // A forced walk fills a new object and leaves the old one untouched, so a holder of the first
    // result never sees its numbers change.
    const DirSizePtr forced = computeAll({s / "f"}, true).back().size;
    EXPECT_NE(forced, first);
    EXPECT_EQ(forced->bytes.load(), 1028);
    EXPECT_EQ(DirSizes::get(s / "f"), forced);
}

TEST(DirSizes, CancelledWalkLeavesNoEntryAndStops)
{
    Scratch s;
    makeSample(s, "f");
    makeSample(s, "g");
    // Without this the first report might come only when the first folder is finished, too late to
    // cancel in the middle of its walk.
    ReportEveryEntry often;
    auto token = std::make_shared<CancelToken>();
    std::vector<std::string> reported;
    DirSizes::compute({s / "f", s / "g"}, true, token, [&](const std::string& folder, const DirSizePtr&) {
        reported.push_back(folder);
        token->cancel();
    });
    // The token covers the whole call: after the cancellation in the first folder, the second is
    // not started. The partial total of the first must not stay behind, or a later lookup would
    // take it for a result.
    EXPECT_EQ(reported, (std::vector<std::string>{s / "f"}));
    EXPECT_EQ(DirSizes::get(s / "f"), nullptr);
    EXPECT_EQ(DirSizes::get(s / "g"), nullptr);
}

TEST(DirSizes, CancelledWalkKeepsTheNewerWalksEntry)
{
    Scratch s;
    makeSample(s, "f");
    ReportEveryEntry often;
    auto old = std::make_shared<CancelToken>();
    DirSizePtr newer;
    bool restarted = false;
    DirSizes::compute({s / "f"}, true, old, [&](const std::string&, const DirSizePtr&) {
        // The older walk may report again before it notices the cancellation; the flag keeps that
        // from starting yet another walk.
        if (restarted)
            return;
        restarted = true;
        // The user asks again while the first walk runs: a new walk replaces it...
        newer = computeAll({s / "f"}, true).back().size;
        // ...and the first one is cancelled.
        old->cancel();
    });
    ASSERT_TRUE(newer);
    // Both walks use the same key. The cancelled one may remove only an entry that is still its
    // own, since removing by key alone would throw away the newer result.
    EXPECT_EQ(DirSizes::get(s / "f"), newer);
    EXPECT_TRUE(newer->isComplete());
}

TEST(DirSizes, InvalidationDropsAncestorsAndDescendants)
{
    Scratch s;
    const std::string b = s / "a/b";
    for (const char* sub : {"a", "a/b", "a/b/c", "a/bc", "x"})
        ::mkdir((s / sub).c_str(), 0755);
    const std::vector<std::string> keys = {s.path(), s / "a", b, b + "/c", s / "a/bc", s / "x"};
    // No callback is passed: the results are only needed in the store.
    DirSizes::compute(keys, true, std::make_shared<CancelToken>(), nullptr);
    for (const std::string& k : keys)
        ASSERT_NE(DirSizes::get(k), nullptr) << k;

    // An empty path names no folder and must not drop anything.
    DirSizes::invalidate("");
    EXPECT_NE(DirSizes::get(b), nullptr);
    // Ancestors go because their totals include this folder, and descendants go with it. The
    // sibling a/bc starts with the same characters as a/b but must stay, so a match has to end at
    // a slash.
    DirSizes::invalidate(b + "/");
    for (const std::string& gone : {s.path(), s / "a", b, b + "/c"})
        EXPECT_EQ(DirSizes::get(gone), nullptr) << gone;
    for (const std::string& kept : {s / "a/bc", s / "x"})
        EXPECT_NE(DirSizes::get(kept), nullptr) << kept;

    DirSizes::invalidate("/");
    EXPECT_EQ(DirSizes::get(s / "x"), nullptr);
    // The key loses one trailing slash at most, and the root keeps its only one.
    EXPECT_EQ(DirSizes::key("/"), "/");
    EXPECT_EQ(DirSizes::key("/a/b//"), "/a/b/");
}

TEST(DirSizes, MissingFolderCompletesWithAnError)
{
    Scratch s;
    // Even a folder that does not exist gets a final report, so a caller waiting for completion is
    // not left hanging; the failure shows only in the error count.
    const Report last = computeAll({s / "missing"}, true).back();
    EXPECT_TRUE(last.complete);
    EXPECT_EQ(last.size->bytes.load(), 0);
    EXPECT_EQ(last.size->files.load(), 0);
    EXPECT_EQ(last.size->errors.load(), 1);
}

TEST(DirSizes, VirtualFileSystemsAreNotCounted)
{
    const Report last = computeAll({"/proc"}, true).back();
    EXPECT_TRUE(last.complete);
    EXPECT_EQ(last.size->bytes.load(), 0);
    EXPECT_EQ(last.size->files.load(), 0);
}

TEST(DirSizes, UnreadableSubFolderCountsOneError)
{
    Scratch s;
    makeSample(s, "f");
    const std::string locked = s / "f/locked";
    ::mkdir(locked.c_str(), 0755);
    writeFile(locked + "/inside", std::string(5000, 'i'));
    ::chmod(locked.c_str(), 0700);

    // Root reads everything, so the walk runs as another user in a child process.
    auto measure = [&]() -> int {
        // The result is a number because it serves as the exit status of the child, where a failed
        // expectation would not reach the parent. The locked folder itself still counts as one
        // folder, but the 5000 bytes inside it do not.
        const Report last = computeAll({s / "f"}, true).back();
        return last.complete && last.size->errors.load() == 1 && last.size->bytes.load() == 1024
                       && last.size->folders.load() == 1
                   ? 0
                   : 1;
    };
    // An ordinary user is shut out of a folder of their own by mode 0. The mode is restored
    // afterwards so that the folder can be removed.
    if (::geteuid() != 0) {
        ::chmod(locked.c_str(), 0);
        EXPECT_EQ(measure(), 0);
        ::chmod(locked.c_str(), 0700);
        return;
    }
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr) << "a user without privileges is needed";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it does not run the destructors and exit handlers it
    // shares with the parent.
    if (child == 0) {
        // The group is changed first, because without root's user id the process may no longer
        // change it. All three ids are set so that the old ones cannot be taken back.
        if (::setresgid(nobody->pw_gid, nobody->pw_gid, nobody->pw_gid) != 0
            || ::setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0)
            ::_exit(2);
        ::_exit(measure());
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit status to read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: privileges could not be dropped; 1: wrong totals";
}

TEST(DirSizes, MountedVirtualFileSystemsAreNotEntered)
{
    Scratch s;
    const std::string f = s / "f";
    ::mkdir(f.c_str(), 0755);
    writeFile(f + "/data", std::string(700, 'd'));
    const std::string mountPoint = f + "/proc";
    ::mkdir(mountPoint.c_str(), 0755);
    // Refreshes the cached mount table, so the mount below is newer than it.
    DirSizes::compute({"/proc"}, true, nullptr, nullptr);
    if (::mount("proc", mountPoint.c_str(), "proc", 0, nullptr) != 0)
        GTEST_SKIP() << "mounting a proc file system needs CAP_SYS_ADMIN here";
    // Declared after the scratch folder and so destroyed before it: the mount is gone by the time
    // the folder is cleaned up. MNT_DETACH lets this work even while something still uses the
    // mount.
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mountPoint};

    const Report last = computeAll({f}, true).back();
    EXPECT_TRUE(last.complete);
    EXPECT_EQ(last.size->bytes.load(), 700) << "/proc/kcore alone would count about 128 TiB";
    EXPECT_EQ(last.size->files.load(), 1);
    // The mount point counts as a folder, though nothing below it does.
    EXPECT_EQ(last.size->folders.load(), 1);
}
