// The copy of one file: blocks, pause and cancellation between them, failures
// injected through the file-operation seam, and the faults that must lose nothing.
#include "TransferTestSupport.h"
#include "transfer/FileCopier.h"

#include <algorithm>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>

using namespace transfertest;

namespace {

// The block size these tests count in, 1 MiB. It has to match the copier's own step, since a hold
// after three blocks is expected at exactly 3 * kBlock bytes.
constexpr size_t kBlock = 1 << 20;

// A source of several blocks and, optionally, an old destination to protect.
struct BigCopy {
    Scratch s;
    // Five whole blocks and a tail of 321 bytes make 5243201 bytes, that is blocks 0 to 5 with a
    // short last one. Failures at block 1, 2 or 3 therefore fall in the middle of the copy.
    std::string data = patterned(5 * kBlock + 321, 7);
    BigCopy(bool withOldDestination)
    {
        makeDirs(s.path("dst"));
        writeFile(s.path("big.bin"), data);
        if (withOldDestination)
            writeFile(s.path("dst/big.bin"), "the only copy of the old file");
    }
    // Sees only part files that have a name in the folder. A copy going through an unnamed file
    // has no entry there, so this stays false for it even while data is being written.
    bool hasPart() const { return !partFilesIn(s.path("dst")).empty(); }
};

// A block reaches the destination through one of these two calls, depending on whether the kernel
// copies or the data goes through read and write. Reads are left out, so a block is not matched
// once for its read and again for its write.
bool isBlockCall(FileOps::Call call)
{
    return call == FileOps::Call::copyRange || call == FileOps::Call::write;
}

} // namespace

TEST(FileCopy, PauseHoldsBetweenBlocksAndResumeFinishesByteExact)
{
    // Through an unnamed file, and through the part file where the file system
    // makes no unnamed files.
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "part file" : "unnamed file");
        BigCopy c(false);
        TransferQueue queue;
        std::atomic<bool> pausedAtBlock{false};
        // A hook sees each file operation before it happens: 0 lets it go on, an errno value makes
        // it fail with that error. It runs while the test thread waits, so what both of them touch
        // is atomic.
        ScopedHook hook([&](FileOps::Call call, const std::string&, int64_t block) {
            if (named && call == FileOps::Call::openUnnamed)
                return EOPNOTSUPP;
            // Block 2 is the third one. The exchange lets the pause happen once; a second pause
            // after the resume below would leave the job waiting for good. Returning 0 afterwards
            // lets this block finish, which gives 3 * 1048576 = 3145728 bytes done.
            if (isBlockCall(call) && block == 2 && !pausedAtBlock.exchange(true))
                queue.setPaused(true);
            return 0;
        });
        const TransferJobPtr job = queue.enqueue(JobKind::copy, {c.s.path("big.bin")}, c.s.path("dst"));
        // The block under way when the pause came is finished, then the copy holds.
        ASSERT_TRUE(waitFor([&] { return job->doneBytes.load() == int64_t(3 * kBlock); }));
        // Time for a copy that ignores the pause to write more. The count is read again after a
        // second wait, to tell a real hold from a slow block.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const int64_t held = job->doneBytes.load();
        EXPECT_EQ(held, int64_t(3 * kBlock)) << "the copy stops after the block under way";
        EXPECT_EQ(job->stateText(true), QStringLiteral("En pause"));
        // The pause belongs to the queue and shows only in the text; the job's own state does not
        // change, so code that tests for running must expect a job that stands still.
        EXPECT_EQ(job->state.load(), JobState::running);
        EXPECT_EQ(c.hasPart(), named);
        EXPECT_FALSE(exists(c.s.path("dst/big.bin"))) << "nothing under the final name before the copy is whole";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(job->doneBytes.load(), held);

        queue.setPaused(false);
        ASSERT_TRUE(waitFor([&] { return job->isFinished(); }));
        EXPECT_EQ(job->state.load(), JobState::done);
        // Compared inside EXPECT_TRUE, so a mismatch does not print two strings of five megabytes.
        EXPECT_TRUE(readFile(c.s.path("dst/big.bin")) == c.data);
        EXPECT_FALSE(c.hasPart());
    }
}

TEST(FileCopy, CancelAtBlockLeavesNoPartAndTheOldDestinationIntact)
{
    // The same cancellation on both ways of moving a block, since each has its own loop to leave
    // and its own call to the hook.
    for (bool readWrite : {false, true}) {
        BigCopy c(true);
        TransferQueue queue;
        std::atomic<bool> cancelled{false};
        ScopedHook hook([&](FileOps::Call call, const std::string&, int64_t block) {
            if (readWrite && call == FileOps::Call::copyRange)
                return EXDEV; // the kernel cannot copy: blocks go through read and write
            // The job is taken from the queue because the hook can run before enqueue has returned
            // it. Block 3 means that three blocks are already written and have to be thrown away.
            if (isBlockCall(call) && block == 3 && !cancelled.exchange(true))
                queue.cancel(queue.jobs().front());
            return 0;
        });
        // Set before enqueue: the old destination raises the conflict question as soon as the job
        // reaches the file.
        queue.resolveConflict = answering(ConflictChoice::replace);
        const TransferJobPtr job = queue.enqueue(JobKind::copy, {c.s.path("big.bin")}, c.s.path("dst"));
        ASSERT_TRUE(waitFor([&] { return job->isFinished(); }));
        EXPECT_EQ(job->state.load(), JobState::canceled);
        EXPECT_TRUE(cancelled.load());
        EXPECT_FALSE(c.hasPart()) << "read/write: " << readWrite;
        EXPECT_EQ(readFile(c.s.path("dst/big.bin")), "the only copy of the old file");
        EXPECT_TRUE(job->errors().isEmpty()) << "a cancellation is not an error";
    }
}

TEST(FileCopy, InjectedFailuresAtBlockN)
{
    struct Case {
        FileOps::Call call;
        int error;
        // Makes the kernel copy fail with EXDEV so that the read and write calls take place at
        // all. The copyRange cases leave it off, as they inject their error into that very call.
        bool readWrite;
        // Whether the job must also record the file in its denied list. Among these errors only
        // EACCES is a refusal of rights; a full disk or an I/O error is not.
        bool denied;
    };
    const std::vector<Case> cases = {
        {FileOps::Call::copyRange, EIO, false, false},
        {FileOps::Call::copyRange, ENOSPC, false, false},
        {FileOps::Call::read, EIO, true, false},
        {FileOps::Call::write, ENOSPC, true, false},
        {FileOps::Call::write, EACCES, true, true},
        {FileOps::Call::write, FileOps::kZeroWrite, true, false}, // a write of 0 bytes is an error
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(FileOps::callName(k.call)) + " errno " + std::to_string(k.error));
        BigCopy c(true);
        ScopedHook hook([&](FileOps::Call call, const std::string&, int64_t block) {
            if (k.readWrite && call == FileOps::Call::copyRange)
                return EXDEV;
            // The failure comes at the third block, when two are already written, so there is a
            // partial copy to clean up.
            return call == k.call && block == 2 ? k.error : 0;
        });
        TransferQueue queue;
        queue.resolveConflict = answering(ConflictChoice::replace);
        const TransferJobPtr job = runJob(queue, JobKind::copy, {c.s.path("big.bin")}, c.s.path("dst"));
        EXPECT_EQ(job->state.load(), JobState::doneWithErrors);
        ASSERT_EQ(job->errors().size(), 1);
        EXPECT_TRUE(job->errors()[0].startsWith(QString::fromStdString(c.s.path("big.bin") + " : ")));
        // kZeroWrite is a marker of the hook and not an errno, so there is no system message to
        // compare with.
        if (k.error > 0) {
            EXPECT_TRUE(job->errors()[0].endsWith(SysError::fromErrno(k.error).message)) << errorsText(job);
        }
        EXPECT_FALSE(c.hasPart());
        EXPECT_EQ(readFile(c.s.path("dst/big.bin")), "the only copy of the old file");
        EXPECT_EQ(job->denied.size(), k.denied ? 1u : 0u);
        // A file that failed still counts in full, in bytes and in files, so the progress reaches
        // its end even when the job finishes with errors.
        EXPECT_EQ(job->doneBytes.load(), job->totalBytes.load());
        EXPECT_EQ(job->doneFiles.load(), 1);
    }
}

TEST(FileCopy, InterruptedCallsAreRetried)
{
    BigCopy c(false);
    std::atomic<int> interrupted{0};
    ScopedHook hook([&](FileOps::Call call, const std::string&, int64_t block) {
        if (call == FileOps::Call::copyRange)
            return EXDEV;
        // fetch_add returns the old value, so only the first write of block 1 is interrupted and
        // the repeated call goes through. The final comparison then shows that the block was
        // neither lost nor written twice.
        if (call == FileOps::Call::write && block == 1 && interrupted.fetch_add(1) == 0)
            return EINTR;
        return 0;
    });
    TransferQueue queue;
    const TransferJobPtr job = runJob(queue, JobKind::copy, {c.s.path("big.bin")}, c.s.path("dst"));
    EXPECT_EQ(job->state.load(), JobState::done) << errorsText(job);
    EXPECT_TRUE(readFile(c.s.path("dst/big.bin")) == c.data);
}

TEST(FileCopy, RefusedFolderIsOneDeniedEntryCoveringItsContents)
{
    Scratch s;
    makeDirs(s.path("F/inner"));
    writeFile(s.path("F/a"), "a");
    writeFile(s.path("F/inner/b"), "b");
    makeDirs(s.path("dst"));
    TransferJobPtr job;
    {
        ScopedHook hook([&](FileOps::Call call, const std::string& path, int64_t) {
            // Only the top folder is refused. What lies below it is let through by the hook and
            // fails because dst/F does not exist.
            return call == FileOps::Call::mkdir && path == s.path("dst/F") ? EACCES : 0;
        });
        TransferQueue queue;
        job = runJob(queue, JobKind::copy, {s.path("F")}, s.path("dst"));
    }
    EXPECT_EQ(job->state.load(), JobState::doneWithErrors);
    ASSERT_EQ(job->denied.size(), 1u);
    EXPECT_EQ(job->denied[0], (DeniedEntry{"copy", s.path("F"), s.path("dst/F")}));
    // F, F/inner, F/a and F/inner/b make four lines, against a single denied entry: doing F again
    // brings its contents along, so entries for the children would repeat the work.
    EXPECT_EQ(job->errors().size(), 4) << "the folder, its sub-folder and both files fail on their own";
    EXPECT_EQ(readFile(s.path("F/a")), "a") << "nothing of the source is lost";
}

TEST(FileCopy, KeepBothRecordsTheNameItChoseForTheRetry)
{
    Scratch s;
    makeClash(s, "new", "keep me");
    ScopedHook hook([&](FileOps::Call call, const std::string&, int64_t) {
        // Both ways of making the new file are refused, unnamed and part, so the copy has no
        // fallback and ends as a denied entry.
        return call == FileOps::Call::openUnnamed || call == FileOps::Call::openPart ? EACCES : 0;
    });
    TransferQueue queue;
    queue.resolveConflict = answering(ConflictChoice::keepBoth);
    const TransferJobPtr job = runJob(queue, JobKind::copy, {s.path("a.txt")}, s.path("dst"));
    ASSERT_EQ(job->denied.size(), 1u);
    // The entry holds the name already chosen, with the number before the extension, and not the
    // dst/a.txt that was asked for first.
    EXPECT_EQ(job->denied[0].dst, s.path("dst/a (2).txt")) << "the retry must not overwrite the kept file";
}

TEST(FileCopy, SameItemUnderTwoPathsIsRefusedNeverDeleted)
{
    Scratch s;
    makeDirs(s.path("real/F"));
    writeFile(s.path("real/F/data"), "precious");
    writeFile(s.path("real/file"), "precious too");
    ::symlink(s.path("real").c_str(), s.path("alias").c_str());
    ::link(s.path("real/file").c_str(), s.path("hardlink").c_str());

    TransferQueue queue;
    std::atomic<int> questions{0};
    // Replace is the harmful answer here: replacing an item with itself could destroy its only
    // data. The counter shows that the question is not even asked.
    queue.resolveConflict = [&](const TransferJobPtr&, ConflictInfo&) {
        ++questions;
        return ConflictChoice::replace;
    };
    // A folder merged into itself through a linked parent, and a path with "..".
    const TransferJobPtr viaLink = runJob(queue, JobKind::move, {s.path("alias/F/data")}, s.path("real/F/../F/."));
    const TransferJobPtr viaDots = runJob(queue, JobKind::copy, {s.path("real/F")}, s.path("alias"));
    // A hard link is the same file under another name: a move must not replace it with itself.
    makeDirs(s.path("other"));
    ::link(s.path("real/file").c_str(), s.path("other/hardlink").c_str());
    // Two names for one inode in different folders. Unlike the move into its own folder, this ends
    // as an error, and the source name has to remain.
    const TransferJobPtr viaHardLink = runJob(queue, JobKind::move, {s.path("hardlink")}, s.path("other"));
    const TransferJobPtr sameFile = runJob(queue, JobKind::copy, {s.path("real/file")}, s.path("real/."));

    EXPECT_EQ(readFile(s.path("real/F/data")), "precious");
    EXPECT_EQ(readFile(s.path("real/file")), "precious too");
    EXPECT_EQ(questions.load(), 0) << "no question about an item against itself";
    EXPECT_EQ(viaLink->state.load(), JobState::done) << "moving into its own folder is nothing to do: " << errorsText(viaLink);
    EXPECT_EQ(viaDots->state.load(), JobState::done) << errorsText(viaDots);
    EXPECT_TRUE(exists(s.path("real/F - Copie/data"))) << "a copy into its own folder gets a new name";
    EXPECT_EQ(viaHardLink->state.load(), JobState::doneWithErrors);
    // value(0) gives an empty string for an empty list, so a missing error fails the check instead
    // of stopping the program.
    EXPECT_TRUE(viaHardLink->errors().value(0).endsWith(QStringLiteral("La source et la destination sont le même élément")))
        << errorsText(viaHardLink);
    EXPECT_TRUE(exists(s.path("hardlink")));
    EXPECT_EQ(sameFile->state.load(), JobState::done) << errorsText(sameFile);
    EXPECT_EQ(readFile(s.path("real/file - Copie")), "precious too");
}

TEST(FileCopy, DestinationFolderReachedThroughALinkInsideTheSourceIsRefused)
{
    Scratch s;
    makeDirs(s.path("A/inner"));
    writeFile(s.path("A/f"), "f");
    ::symlink(s.path("A/inner").c_str(), s.path("door").c_str());
    TransferQueue queue;
    // As text, door is not below A. Only after following the link is the destination A/inner,
    // where a copy of A would keep finding its own output.
    const TransferJobPtr job = runJob(queue, JobKind::copy, {s.path("A")}, s.path("door"));
    EXPECT_EQ(job->errors(), QStringList{QStringLiteral("Le dossier de destination est un sous-dossier du dossier source : ")
                                         + QString::fromStdString(s.path("A"))});
    EXPECT_FALSE(exists(s.path("A/inner/A")));
}

TEST(FileCopy, TwoSameNamedSourcesInOneMoveLoseNothing)
{
    Scratch s;
    makeSameNamedSources(s);
    TransferQueue queue;
    queue.resolveConflict = answering(ConflictChoice::keepBoth);
    // The clash does not exist when the job is queued: dst/x appears when the first source is
    // moved, and the second then meets it. A check made once at the start would miss this.
    const TransferJobPtr job = runJob(queue, JobKind::move, {s.path("one/x"), s.path("two/x")}, s.path("dst"));
    EXPECT_EQ(job->state.load(), JobState::done) << errorsText(job);
    EXPECT_EQ(readFile(s.path("dst/x")), "first");
    EXPECT_EQ(readFile(s.path("dst/x (2)")), "second");
    EXPECT_EQ(job->doneFiles.load(), 2);

    // Without an answer the second one stays where it was.
    writeFile(s.path("one/x"), "third");
    // A queue without a handler skips a clash. For a move this means that the source must stay,
    // since nothing was copied.
    TransferQueue plain;
    runJob(plain, JobKind::move, {s.path("one/x")}, s.path("dst"));
    EXPECT_EQ(readFile(s.path("one/x")), "third");
    EXPECT_EQ(readFile(s.path("dst/x")), "first");
}

TEST(FileCopy, WithoutNoReplaceSupportAFreshCheckStillLosesNothing)
{
    Scratch s;
    makeSameNamedSources(s);
    ScopedHook hook([](FileOps::Call call, const std::string&, int64_t) {
        // EINVAL is what Linux reports when a file system does not know the no-replace flag of a
        // rename. The move then has to look for itself whether the name is free, and do so for
        // each item, because the first x only just took it.
        return call == FileOps::Call::rename ? EINVAL : 0;
    });
    TransferQueue queue; // no handler: the second x is skipped
    const TransferJobPtr job = runJob(queue, JobKind::move, {s.path("one/x"), s.path("two/x")}, s.path("dst"));
    EXPECT_EQ(job->state.load(), JobState::done) << errorsText(job);
    EXPECT_EQ(readFile(s.path("dst/x")), "first");
    EXPECT_EQ(readFile(s.path("two/x")), "second");
}

TEST(FileCopy, ReplacingWithALinkKeepsTheOldFileWhenTheLinkFails)
{
    Scratch s;
    makeDirs(s.path("dst"));
    ::symlink("target", s.path("l").c_str());
    writeFile(s.path("dst/l"), "old file");
    TransferQueue queue;
    queue.resolveConflict = answering(ConflictChoice::replace);
    {
        // The hook lives in this block only, so the same copy below runs without the failure and
        // shows that the first try left nothing in its way.
        ScopedHook hook([](FileOps::Call call, const std::string&, int64_t) {
            return call == FileOps::Call::symlink ? EIO : 0;
        });
        const TransferJobPtr job = runJob(queue, JobKind::copy, {s.path("l")}, s.path("dst"));
        EXPECT_EQ(job->state.load(), JobState::doneWithErrors);
        EXPECT_EQ(readFile(s.path("dst/l")), "old file");
    }
    const TransferJobPtr job = runJob(queue, JobKind::copy, {s.path("l")}, s.path("dst"));
    EXPECT_EQ(job->state.load(), JobState::done) << errorsText(job);
    std::string target;
    // Succeeds only if dst/l is now a link. The link points to nothing, so the copy has to carry
    // over its text and not the file behind it.
    ASSERT_TRUE(FileOps::readlink(s.path("dst/l"), target));
    EXPECT_EQ(target, "target");
    EXPECT_EQ(tree(s.path("dst")).size(), 1u) << "no temporary name left behind";
}

TEST(FileCopy, DataIsFlushedBeforeItReplacesOrBeforeTheSourceGoes)
{
    Scratch here;
    // A second file system, where a rename from the first cannot work. The move becomes a copy
    // followed by a deletion, the case in which the order of the flushes matters. Only b has an
    // old file to replace.
    Scratch there("/dev/shm");
    writeFile(here.path("a"), "a");
    writeFile(here.path("b"), "b");
    writeFile(there.path("b"), "old b");
    std::mutex mutex;
    std::vector<std::string> calls;
    ScopedHook hook([&](FileOps::Call call, const std::string& path, int64_t) {
        std::lock_guard guard(mutex);
        // Entries read like "rename b": the call, then the last part of the path. The lock is
        // needed because the calls are recorded on another thread than the one that reads them.
        calls.push_back(std::string(FileOps::callName(call)) + " " + Sys::lastComponent(path));
        return 0;
    });
    TransferQueue queue;
    queue.resolveConflict = answering(ConflictChoice::replace);
    const TransferJobPtr job = runJob(queue, JobKind::move, {here.path("a"), here.path("b")}, there.root);
    EXPECT_EQ(job->state.load(), JobState::done) << errorsText(job);
    std::lock_guard guard(mutex);
    // Gives the position of the first match, or calls.size() if there is none.
    const auto at = [&](const std::string& entry) {
        return std::find(calls.begin(), calls.end(), entry) - calls.begin();
    };
    // The failed quick move tries a rename first; the one that counts is the last.
    const auto lastAt = [&](const std::string& entry) {
        // Counts back from the end: with 4 calls and the last match at position 2, the reverse
        // distance is 1 and 4 - 1 - 1 = 2. Without a match the result is -1.
        return std::ptrdiff_t(calls.size()) - 1 - (std::find(calls.rbegin(), calls.rend(), entry) - calls.rbegin());
    };
    const auto firstStarting = [&](const std::string& prefix) {
        return std::find_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.starts_with(prefix); })
               - calls.begin();
    };
    // The replaced destination's new data is on disk before the rename replaces it.
    ASSERT_LT(firstStarting("fsync b."), lastAt("rename b"));
    // One flush of the destination's file system after both copies are in place,
    // and only then are the sources deleted.
    const auto sync = at("syncfs " + Sys::lastComponent(there.root));
    ASSERT_NE(sync, std::ptrdiff_t(calls.size()));
    // One flush serves the whole job; one for each file would pass the order checks below but cost
    // much more.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.starts_with("syncfs"); }),
              1);
    for (const char* name : {"a", "b"}) {
        const std::string n = name;
        ASSERT_LT(lastAt("rename " + n), sync) << n;
        ASSERT_LT(sync, at("unlink " + n)) << n;
        // A deletion that did not happen gives calls.size(), which passes the check above, so it
        // is ruled out here.
        ASSERT_NE(at("unlink " + n), std::ptrdiff_t(calls.size())) << n;
    }
}

TEST(FileCopy, PartFileNeverFollowsALinkNorDeletesWhatIsNotOurs)
{
    Scratch s;
    makeDirs(s.path("dst"));
    writeFile(s.path("victim"), "not to be touched");
    writeFile(s.path("a.txt"), "a");
    // Someone puts a link under the very name of the part file just before it is
    // made, on a file system that makes no unnamed files.
    std::string planted;
    ScopedHook hook([&](FileOps::Call call, const std::string& path, int64_t) {
        if (call == FileOps::Call::openUnnamed)
            return EOPNOTSUPP;
        // The name is learnt from the call itself and the link is put there just before the open.
        // Only the first try meets it: as the link stays and the copy still succeeds, the next try
        // must have used another name.
        if (call == FileOps::Call::openPart && planted.empty()) {
            planted = path;
            EXPECT_EQ(0, ::symlink(s.path("victim").c_str(), path.c_str()));
        }
        return 0;
    });
    TransferQueue queue;
    const TransferJobPtr job = runJob(queue, JobKind::copy, {s.path("a.txt")}, s.path("dst"));
    EXPECT_EQ(job->state.load(), JobState::done) << errorsText(job);
    EXPECT_EQ(readFile(s.path("victim")), "not to be touched");
    ASSERT_FALSE(planted.empty());
    // stat describes the link itself and does not follow it, otherwise isLink would be false here.
    EXPECT_TRUE(Sys::stat(planted)->isLink) << "an item the copy did not make stays";
    EXPECT_EQ(readFile(s.path("dst/a.txt")), "a");
}

TEST(FileCopy, OnlyTheCopysOwnPartFileIsPutInPlace)
{
    // A second program writing the same folder replaces the part file while the
    // copy runs: its file must not become the destination, nor be deleted.
    Scratch s;
    makeDirs(s.path("dst"));
    writeFile(s.path("a.txt"), "complete data");
    std::string part;
    ScopedHook hook([&](FileOps::Call call, const std::string& path, int64_t) {
        if (call == FileOps::Call::openUnnamed)
            return EOPNOTSUPP;
        if (call == FileOps::Call::metadata && part.empty()) {
            part = path;
            ::unlink(path.c_str());
            // The old name is removed first, so this is a new file under the same name. Writing
            // into the existing one would keep its identity, and the copier could not tell the
            // difference.
            writeFile(path, "another program's partial file");
        }
        return 0;
    });
    TransferQueue queue;
    const TransferJobPtr job = runJob(queue, JobKind::copy, {s.path("a.txt")}, s.path("dst"));
    // The copy gives up instead of trying again, since the data it wrote no longer has a name it
    // can trust.
    EXPECT_EQ(job->state.load(), JobState::doneWithErrors);
    EXPECT_FALSE(exists(s.path("dst/a.txt")));
    ASSERT_FALSE(part.empty());
    EXPECT_EQ(readFile(part), "another program's partial file");
}

TEST(FileCopy, AnUnnamedCopyIsNamedOnlyWhereNothingIs)
{
    // Another program fills the name just before the new file gets it: the copy
    // goes back to the conflict question (no handler: skipped), nothing is replaced.
    Scratch s;
    makeDirs(s.path("dst"));
    writeFile(s.path("a.txt"), "new");
    bool planted = false;
    ScopedHook hook([&](FileOps::Call call, const std::string&, int64_t) {
        // An unnamed file gets its name through link, which fails if the name is taken, whereas a
        // rename would replace what is there. The flag plants the file once only.
        if (call == FileOps::Call::link && !planted) {
            planted = true;
            writeFile(s.path("dst/a.txt"), "another program's file");
        }
        return 0;
    });
    TransferQueue queue;
    const TransferJobPtr job = runJob(queue, JobKind::copy, {s.path("a.txt")}, s.path("dst"));
    EXPECT_TRUE(planted);
    // A skipped item is not an error, so the job ends as done although a.txt was not copied.
    EXPECT_EQ(job->state.load(), JobState::done) << errorsText(job);
    EXPECT_EQ(readFile(s.path("dst/a.txt")), "another program's file");
    EXPECT_EQ(tree(s.path("dst")).size(), 1u);
}

TEST(FileCopy, AReplacementThatCannotBeNamedLeavesTheOldFileAndNoName)
{
    Scratch s;
    makeClash(s, "new", "the only copy of the old file");
    ScopedHook hook([](FileOps::Call call, const std::string&, int64_t) {
        // With an old file in place, the new one needs a name of its own before it can take over.
        // That step fails here, so the old file must not have been touched before it.
        return call == FileOps::Call::link ? EIO : 0;
    });
    TransferQueue queue;
    queue.resolveConflict = answering(ConflictChoice::replace);
    const TransferJobPtr job = runJob(queue, JobKind::copy, {s.path("a.txt")}, s.path("dst"));
    EXPECT_EQ(job->state.load(), JobState::doneWithErrors);
    EXPECT_TRUE(job->errors().value(0).endsWith(SysError::fromErrno(EIO).message)) << errorsText(job);
    EXPECT_EQ(readFile(s.path("dst/a.txt")), "the only copy of the old file");
    EXPECT_EQ(tree(s.path("dst")).size(), 1u);
}

TEST(FileCopy, SourceSwappedForALinkAfterTheScanIsNotFollowed)
{
    Scratch s;
    makeDirs(s.path("dst"));
    writeFile(s.path("secret"), "not for the destination");
    writeFile(s.path("a.txt"), "a");
    // Between the scan and the open, someone puts a link where the file was.
    ScopedHook hook([&](FileOps::Call call, const std::string& path, int64_t) {
        // The scan saw a plain file, so its result is out of date by now. The refusal has to come
        // from the open itself, as any check made earlier can be overtaken in the same way.
        if (call == FileOps::Call::openSource && path == s.path("a.txt")) {
            ::unlink(path.c_str());
            ::symlink(s.path("secret").c_str(), path.c_str());
        }
        return 0;
    });
    TransferQueue queue;
    const TransferJobPtr job = runJob(queue, JobKind::copy, {s.path("a.txt")}, s.path("dst"));
    EXPECT_EQ(job->state.load(), JobState::doneWithErrors);
    EXPECT_FALSE(exists(s.path("dst/a.txt")));
    EXPECT_TRUE(partFilesIn(s.path("dst")).empty());
}

TEST(FileCopy, SpecialFilesInATreeAreOneErrorLineEach)
{
    Scratch s;
    // An ASSERT inside the helper leaves only the helper; this wrapper also ends the test when the
    // tree could not be made.
    ASSERT_NO_FATAL_FAILURE(makeTreeWithAPipe(s));
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string socketPath = s.path("T/sock");
    // sun_path is a small fixed array. The strict comparison keeps a byte for the closing zero
    // that strcpy writes, so a long scratch path fails here and does not overflow.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(0, ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address));
    TransferQueue queue;
    const TransferJobPtr job = runJob(queue, JobKind::copy, {s.path("T")}, s.path("dst"));
    ::close(sock);
    EXPECT_EQ(job->state.load(), JobState::doneWithErrors);
    // One line for the pipe and one for the socket. The job must recognise them before reading:
    // opening a pipe that has no writer would block and the test would hang.
    EXPECT_EQ(job->errors().size(), 2) << errorsText(job);
    EXPECT_EQ(readFile(s.path("dst/T/plain")), "plain");
    EXPECT_TRUE(partFilesIn(s.path("dst/T")).empty());
}

TEST(FileCopy, NameTooLongForThePartSuffixStillCopies)
{
    Scratch s;
    makeDirs(s.path("dst"));
    // 250 characters are allowed, but a dot, a 14-character token and the 13-character ending
    // would make 278, above the 255 that Linux file systems commonly accept. The part name has to
    // be shortened while the final name stays whole.
    const std::string name(250, 'n');
    writeFile(s.path(name), "long");
    TransferQueue queue;
    const TransferJobPtr job = runJob(queue, JobKind::copy, {s.path(name)}, s.path("dst"));
    EXPECT_EQ(job->state.load(), JobState::done) << errorsText(job);
    EXPECT_EQ(readFile(s.path("dst/" + name)), "long");
    EXPECT_EQ(tree(s.path("dst")).size(), 1u);
    EXPECT_LE(Sys::lastComponent(FileCopier::partPath("/d/" + name, "0123456789ab-1")).size(), 255u);
    // The shortening must take from the file name and not from the token, or two copies of the
    // same long name would share one part file.
    EXPECT_NE(FileCopier::partPath("/d/" + name, "0123456789ab-1"), FileCopier::partPath("/d/" + name, "0123456789ab-2"));
    EXPECT_EQ(FileCopier::partPath("/d/a.txt", "0123456789ab-1"), "/d/a.txt.0123456789ab-1.tarvelo-part");
}

TEST(FileCopy, SourceThatCannotBeRemovedIsReportedForFilesAndLinks)
{
    Scratch here;
    Scratch there("/dev/shm");
    writeFile(here.path("file"), "f");
    ::symlink("t", here.path("link").c_str());
    ScopedHook hook([&](FileOps::Call call, const std::string& path, int64_t) {
        // Only deletions in the source folder are refused, so the copier can still tidy up on the
        // destination side.
        return call == FileOps::Call::unlink && Sys::parent(path) == here.root ? EACCES : 0;
    });
    TransferQueue queue;
    const TransferJobPtr job = runJob(queue, JobKind::move, {here.path("file"), here.path("link")}, there.root);
    EXPECT_EQ(job->state.load(), JobState::doneWithErrors);
    const QStringList errors = job->errors();
    ASSERT_EQ(errors.size(), 2);
    // The lines come in the order of the sources, the file first and then the link.
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(errors[i].startsWith(QStringLiteral("Copié mais non supprimé : ") + QString::fromStdString(here.path(i ? "link" : "file"))))
            << errors[i].toStdString();
    EXPECT_TRUE(exists(there.path("file")));
    EXPECT_TRUE(exists(there.path("link")));
    EXPECT_EQ(job->doneFiles.load(), 2) << "the copy stays and counts as done";
}
