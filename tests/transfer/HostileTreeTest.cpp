// Transfers over trees that try to make the engine lose or mix up data: names
// like the engine's own, links to the destination, sources that change while
// they are moved, special files, long names, virtual file systems, private folders.
#include "TransferTestSupport.h"
#include "support/TestLanguage.h"
#include "transfer/FileCopier.h"

#include <algorithm>
#include <cstring>
#include <sys/mount.h>
#include <sys/sysmacros.h>

using namespace transfertest;

namespace {

// Runs whole copy and move jobs through a TransferQueue over scratch folders and compares what is
// left on both sides with what went in. Several tests follow one path: build a tree, install a
// ScopedHook when the source has to change or be watched during the job, call runJob, then check
// the state, the error text and the files. The hook receives the FileOps call, a path and a block
// number, and returns 0 to let the call go on. Tests that compare error wording hold a
// ScopedLanguage while the job runs.
constexpr size_t kBlock = 1 << 20;


void appendTo(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << data;
}

} // namespace

// With the destination in /dev/shm the move has to copy and then delete instead of renaming. The
// name x.tarvelo-part is taken by a real file here, so a temporary name chosen for x must neither
// overwrite it nor be cleaned up in its place.
TEST(HostileTree, CrossVolumeMoveKeepsAFileNamedLikeAPartFile)
{
    Scratch here;
    Scratch there("/dev/shm");
    makeDirs(here.path("F"));
    writeFile(here.path("F/x"), "x data");
    writeFile(here.path("F/x.tarvelo-part"), "a file of the user's own");
    TransferQueue queue;
    const TransferJobPtr job = runJob(queue, JobKind::move, {here.path("F")}, there.root);
    EXPECT_EQ(job->state.load(), JobState::done) << errorsText(job);
    EXPECT_EQ(tree(there.path("F")), (std::map<std::string, std::string>{{"x", "x data"},
                                                                         {"x.tarvelo-part", "a file of the user's own"}}));
    EXPECT_FALSE(exists(here.path("F")));
}

TEST(HostileTree, LinkToTheDestinationIsTheSameItem)
{
    ScopedLanguage english(true);
    // src/f is a link to dst/f: "replace" would put a link to itself in place of
    // the only copy of the data.
    for (const JobKind kind : {JobKind::copy, JobKind::move}) {
        for (const bool relative : {false, true}) {
            Scratch s;
            makeDirs(s.path("src"));
            makeDirs(s.path("dst"));
            writeFile(s.path("dst/f"), "the only copy");
            // A relative target is resolved from the folder that holds the link, so ../dst/f seen
            // from src reaches the same file as the absolute path. Both forms have to be
            // recognised.
            const std::string target = relative ? "../dst/f" : s.path("dst/f");
            ASSERT_EQ(0, ::symlink(target.c_str(), s.path("src/f").c_str()));
            TransferQueue queue;
            int asked = 0;
            // If the question came before the check for the same item, this answer would let the
            // link take the place of the data. The count staying at 0 shows that the refusal comes
            // first.
            queue.resolveConflict = [&](const TransferJobPtr&, ConflictInfo&) {
                ++asked;
                return ConflictChoice::replace;
            };
            const TransferJobPtr job = runJob(queue, kind, {s.path("src/f")}, s.path("dst"));
            EXPECT_EQ(job->state.load(), JobState::doneWithErrors) << relative;
            EXPECT_EQ(asked, 0) << "refused before any question";
            EXPECT_EQ(errorsText(job), s.path("src/f") + " : The source and the destination are the same item");
            EXPECT_FALSE(Sys::stat(s.path("dst/f"))->isLink);
            EXPECT_EQ(readFile(s.path("dst/f")), "the only copy");
            EXPECT_TRUE(Sys::stat(s.path("src/f"))->isLink) << "the source stays";
        }
    }
}

// A move to another volume deletes its source after copying, so a change made in between would be
// lost with it. Each case changes the source once during the copy and expects two versions
// afterwards: the newer one at the source, the one that was read at the destination.
TEST(HostileTree, MovedSourceThatChangedIsKept)
{
    ScopedLanguage english(true);
    struct Case {
        const char* name;
        std::function<void(const std::string& source)> change;
        std::string expectSource; // what the source holds afterwards
    };
    // This is 3145745 bytes, three full blocks and a tail of 17 bytes, so a change at block 1
    // falls while data is still to be copied.
    const std::string original = patterned(3 * kBlock + 17, 3);
    const std::vector<Case> cases = {
        {"data appended", [](const std::string& source) { appendTo(source, "appended"); }, original + "appended"},
        {"new version saved by rename",
         [](const std::string& source) {
             // The rename puts a new file under the name, while a descriptor opened earlier still
             // reads the old one. The copy can therefore be complete and yet differ from what the
             // source name now holds.
             writeFile(source + ".new", "saved version");
             // A failed ASSERT leaves only this lambda, not the test; the later comparison with
             // expectSource still shows that the rename did not happen.
             ASSERT_EQ(0, ::rename((source + ".new").c_str(), source.c_str()));
         },
         "saved version"},
    };
    for (const Case& c : cases) {
        Scratch here;
        Scratch there("/dev/shm");
        writeFile(here.path("doc"), original);
        const std::string source = here.path("doc");
        std::atomic<bool> changed{false};
        ScopedHook hook([&](FileOps::Call call, const std::string&, int64_t block) {
            // Data reaches the destination through copyRange or through write, so both are
            // watched. The exchange lets the change happen once, even if several calls report
            // block 1.
            if ((call == FileOps::Call::copyRange || call == FileOps::Call::write) && block == 1 && !changed.exchange(true))
                c.change(source);
            return 0;
        });
        TransferQueue queue;
        const TransferJobPtr job = runJob(queue, JobKind::move, {source}, there.root);
        EXPECT_TRUE(changed.load()) << c.name;
        EXPECT_EQ(job->state.load(), JobState::doneWithErrors) << c.name;
        EXPECT_EQ(errorsText(job), source + " : Changed during the move: the source was kept") << c.name;
        EXPECT_TRUE(readFile(source) == c.expectSource) << c.name;
        EXPECT_TRUE(readFile(there.path("doc")) == original) << c.name << ": the copy holds what was read";
    }
}

// The size seen at the start has to bound the copy, because one that reads to the end of the file
// would chase a writer that keeps appending.
TEST(HostileTree, GrowingFileIsCopiedUpToTheSizeSeenAtTheStart)
{
    Scratch s;
    makeDirs(s.path("dst"));
    const std::string original = patterned(2 * kBlock + 5, 4);
    writeFile(s.path("log"), original);
    int appends = 0;
    ScopedHook hook([&](FileOps::Call call, const std::string&, int64_t) {
        // The file grows by a block each time one is copied (a log being written).
        if ((call == FileOps::Call::copyRange || call == FileOps::Call::read) && appends < 20) {
            // The cap of 20 appends bounds the growth at 20 MiB. A copy that ran to the end of the
            // file would still finish and then fail the comparison, instead of running on without
            // end.
            ++appends;
            appendTo(s.path("log"), std::string(kBlock, 'g'));
        }
        return 0;
    });
    TransferQueue queue;
    const TransferJobPtr job = runJob(queue, JobKind::copy, {s.path("log")}, s.path("dst"));
    EXPECT_EQ(job->state.load(), JobState::done) << errorsText(job);
    EXPECT_TRUE(readFile(s.path("dst/log")) == original);
}

// Opening a FIFO for reading blocks until a writer appears, and opening a device can act on it, so
// such items have to be refused by their type before any open. The hook collects the names passed
// to openSource to prove it.
TEST(HostileTree, SpecialFilesAreNeverOpened)
{
    Scratch s;
    // A fatal failure inside a helper ends only the helper; this wrapper ends the test as well.
    ASSERT_NO_FATAL_FAILURE(makeTreeWithAPipe(s));
    // A character device like /dev/null (as root; an unprivileged run has the FIFO only).
    const bool device = ::mknod(s.path("T/device").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    std::mutex mutex;
    std::vector<std::string> opened;
    ScopedHook hook([&](FileOps::Call call, const std::string& path, int64_t) {
        if (call == FileOps::Call::openSource) {
            std::lock_guard guard(mutex);
            opened.push_back(Sys::lastComponent(path));
        }
        return 0;
    });
    TransferQueue queue;
    const TransferJobPtr job = runJob(queue, JobKind::copy, {s.path("T"), s.path("T/fifo")}, s.path("dst"));
    EXPECT_EQ(job->state.load(), JobState::doneWithErrors);
    // The pipe is met twice, inside T and as a source of its own, which makes 2 errors. The device
    // adds a third where mknod was permitted.
    EXPECT_EQ(job->errorCount(), device ? 3 : 2) << errorsText(job);
    std::lock_guard guard(mutex);
    EXPECT_EQ(opened, std::vector<std::string>{"plain"});
    EXPECT_EQ(readFile(s.path("dst/T/plain")), "plain");
    EXPECT_FALSE(exists(s.path("dst/T/fifo")));
    EXPECT_FALSE(exists(s.path("dst/fifo")));
}

TEST(HostileTree, KeepBothShortensALongName)
{
    struct Case {
        std::string name;
        std::string expected; // the kept copy's name
    };
    // 251 bytes and .txt fill the limit of 255. The ending " (2).txt" needs 8 bytes, so 247 bytes
    // of the stem remain, the 251 - 4 below.
    const std::string base250(251, 'b');
    // The accented letter takes two bytes, so the stem has 250. " (2).md" needs 7 of the 255 and
    // leaves 248, which drops exactly those two bytes.
    const std::string accented = std::string(248, 'c') + "\xC3\xA9"; // ends with "é": never cut in half
    const std::vector<Case> cases = {
        {base250 + ".txt", std::string(251 - 4, 'b') + " (2).txt"},
        {accented + ".md", std::string(248, 'c') + " (2).md"},
        {std::string(255, 'n'), std::string(251, 'n') + " (2)"},
    };
    for (const Case& c : cases) {
        ASSERT_LE(c.name.size(), 255u);
        Scratch s;
        makeDirs(s.path("dst"));
        writeFile(s.path(c.name), "new");
        writeFile(s.path("dst/" + c.name), "old");
        TransferQueue queue;
        queue.resolveConflict = answering(ConflictChoice::keepBoth);
        const TransferJobPtr job = runJob(queue, JobKind::copy, {s.path(c.name)}, s.path("dst"));
        EXPECT_EQ(job->state.load(), JobState::done) << errorsText(job);
        EXPECT_EQ(readFile(s.path("dst/" + c.name)), "old");
        EXPECT_EQ(readFile(s.path("dst/" + c.expected)), "new") << c.expected.size();
        EXPECT_EQ(tree(s.path("dst")).size(), 2u);
    }
    // A third copy takes the next number, within the limit too.
    Scratch s;
    writeFile(s.path(base250 + ".txt"), "x");
    writeFile(s.path(std::string(247, 'b') + " (2).txt"), "x");
    EXPECT_EQ(FileCopier::keepBothPath(s.path(base250 + ".txt")), s.path(std::string(247, 'b') + " (3).txt"));
}

TEST(HostileTree, KeepBothTakesOnlyAMissingNameAsFree)
{
    // A status that cannot be read for another reason than absence (here: a
    // component that is not a folder) is an error, never a free name.
    Scratch s;
    writeFile(s.path("file"), "f");
    try {
        FileCopier::keepBothPath(s.path("file/a.txt"));
        ADD_FAILURE() << "a name below a file was taken as free";
    } catch (const SysError& error) {
        // A lookup below a regular file fails with ENOTDIR, while a missing name gives ENOENT.
        // Only the second one proves that a name is free.
        EXPECT_EQ(error.code, ENOTDIR);
    }
}

TEST(HostileTree, CopiedFolderKeepsItsModeFromTheStartAndItsDateAfterItsContents)
{
    // 0555 lacks even the owner's write bit, so an unprivileged copier must hold the folder
    // writable while filling it and set this mode last. 02755 brings in the setgid bit, which the
    // 07777 mask below includes.
    for (const mode_t mode : {mode_t(0700), mode_t(0750), mode_t(0555), mode_t(02755)}) {
        Scratch s;
        makeDirs(s.path("P/inner"));
        makeDirs(s.path("dst"));
        writeFile(s.path("P/secret"), "s");
        writeFile(s.path("P/inner/deep"), "d");
        ASSERT_EQ(0, ::chmod(s.path("P").c_str(), mode));
        // The dates are set after the files are written, since creating an entry moves the date of
        // its folder. The copy has the same constraint: a date set before the contents would be
        // overwritten.
        setMtime(s.path("P/inner"), 1'000'000'000);
        setMtime(s.path("P"), 1'100'000'000);
        std::mutex mutex;
        mode_t widest = 0;
        ScopedHook hook([&](FileOps::Call call, const std::string& path, int64_t) {
            if (call == FileOps::Call::openUnnamed || call == FileOps::Call::openPart) {
                struct stat st {};
                ::stat(Sys::parent(path).c_str(), &st);
                std::lock_guard guard(mutex);
                if (path.find("/dst/P/") != std::string::npos && Sys::parent(path) == s.path("dst/P"))
                    widest |= st.st_mode & 077;
            }
            return 0;
        });
        TransferQueue queue;
        const TransferJobPtr job = runJob(queue, JobKind::copy, {s.path("P")}, s.path("dst"));
        EXPECT_EQ(job->state.load(), JobState::done) << errorsText(job);
        struct stat copy {}, inner {};
        ASSERT_EQ(0, ::stat(s.path("dst/P").c_str(), &copy));
        ASSERT_EQ(0, ::stat(s.path("dst/P/inner").c_str(), &inner));
        EXPECT_EQ(copy.st_mode & 07777, mode) << std::oct << mode;
        // For mode 0750 the permitted bits are 050. A folder standing at 0755 while it was filled
        // would give 055 & ~050 = 005 and fail. Owner bits are left out of the sample, so a
        // temporary owner write bit does not count.
        EXPECT_EQ(widest & ~(mode & 077), 0u) << "never wider than the source while it is filled: " << std::oct << mode;
        EXPECT_EQ(copy.st_mtim.tv_sec, 1'100'000'000) << std::oct << mode;
        EXPECT_EQ(inner.st_mtim.tv_sec, 1'000'000'000);
        EXPECT_EQ(readFile(s.path("dst/P/inner/deep")), "d");
        ::chmod(s.path("dst/P").c_str(), 0700);
    }
}

// Merging into an existing folder must not carry over the source's mode: 0700 would shut out users
// whom 0775 lets in.
TEST(HostileTree, AFolderThatWasAlreadyThereKeepsItsOwnMode)
{
    Scratch s;
    makeDirs(s.path("P"));
    makeDirs(s.path("dst/P"));
    writeFile(s.path("P/f"), "f");
    ASSERT_EQ(0, ::chmod(s.path("P").c_str(), 0700));
    ASSERT_EQ(0, ::chmod(s.path("dst/P").c_str(), 0775));
    TransferQueue queue;
    const TransferJobPtr job = runJob(queue, JobKind::copy, {s.path("P")}, s.path("dst"));
    EXPECT_EQ(job->state.load(), JobState::done) << errorsText(job);
    EXPECT_EQ(Sys::stat(s.path("dst/P"))->mode & 07777, 0775u);
}

TEST(HostileTree, VirtualFileSystemInsideACopiedTreeIsAnErrorLine)
{
    ScopedLanguage english(true);
    Scratch s;
    makeDirs(s.path("T/proc"));
    makeDirs(s.path("dst"));
    writeFile(s.path("T/file"), "f");
    if (::mount("proc", s.path("T/proc").c_str(), "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
        GTEST_SKIP() << "no right to mount here: " << std::strerror(errno);
    TransferQueue queue;
    // The mount is detached as soon as the job ends, ahead of the checks, and MNT_DETACH works
    // even if something still holds it busy.
    const TransferJobPtr job = runJob(queue, JobKind::copy, {s.path("T")}, s.path("dst"));
    ::umount2(s.path("T/proc").c_str(), MNT_DETACH);
    EXPECT_EQ(job->state.load(), JobState::doneWithErrors);
    EXPECT_EQ(errorsText(job), s.path("T/proc") + " : Virtual file system (proc): not copied");
    EXPECT_EQ(tree(s.path("dst/T")), (std::map<std::string, std::string>{{"file", "f"}}));
}
