// The run: operation order, the checks on each source, moves on one volume and
// across volumes, conflict answers and the counters.
#include "TransferTestSupport.h"
#include "support/TestLanguage.h"
#include "support/TmpfsMount.h"
#include "transfer/TransferScan.h"

#include <iostream>
#include <sys/statvfs.h>
#include <sys/xattr.h>

using namespace transfertest;

TEST(TransferScan, OrdersFilesDescendingThenSubfoldersAscending)
{
    Scratch s;
    makeDirs(s.path("A/Sub1"));
    makeDirs(s.path("A/Sub2"));
    for (const char* f : {"A/a.txt", "A/b.txt", "A/Sub1/x.txt", "A/Sub1/y.txt", "A/Sub2/z.txt"})
        writeFile(s.path(f), f);
    // The job has no sources of its own, because the scanner is called directly and uses it for
    // the totals. No operation is carried out, so /T need not exist.
    TransferJob job(JobKind::move, {}, "/T");
    std::vector<TransferOp> ops;
    std::vector<std::string> moved;
    // The second path is what A itself becomes, not the folder it goes into: A/b.txt maps to
    // /T/b.txt and not to /T/A/b.txt.
    TransferScan(job).scan(s.path("A"), "/T", ops, moved);

    std::vector<std::string> got;
    // A file operation gets no word in front, so a bare path in the expected list is a file.
    for (const TransferOp& op : ops)
        got.push_back((op.kind == TransferOp::Kind::mkdir          ? "create "
                       : op.kind == TransferOp::Kind::finishFolder ? "finish "
                                                                   : "")
                      + op.dst);
    // A folder is finished (mode, date) after everything below it.
    const std::vector<std::string> expected = {"create /T",      "/T/b.txt",      "/T/a.txt",      "create /T/Sub1",
                                               "/T/Sub1/y.txt",  "/T/Sub1/x.txt", "finish /T/Sub1", "create /T/Sub2",
                                               "/T/Sub2/z.txt",  "finish /T/Sub2", "finish /T"};
    EXPECT_EQ(got, expected);
    // Every folder stands before its subfolders, so a walk from the end of the list meets the
    // deepest ones first.
    EXPECT_EQ(moved, (std::vector<std::string>{s.path("A"), s.path("A/Sub1"), s.path("A/Sub2")}));
    EXPECT_EQ(job.totalFiles.load(), 5);
    // Each file holds its own relative path as its text: two of 7 bytes and three of 12, which
    // makes 50.
    EXPECT_EQ(job.totalBytes.load(), int64_t(std::string("A/a.txt").size() * 2 + 12 * 2 + 12));
    // Index 0 creates /T, so index 1 is the first file. It checks that source and destination of
    // one operation belong together.
    EXPECT_EQ(ops[1].src, s.path("A/b.txt"));
}

TEST(TransferRun, SourceChecks)
{
    Scratch s;
    makeDirs(s.path("d"));
    makeDirs(s.path("a/b"));
    // The name ab starts with the name a without lying inside it. A test on the bare text would
    // wrongly refuse the case "beside, same prefix".
    makeDirs(s.path("ab"));
    writeFile(s.path("d/x"), "x");

    struct Case {
        const char* name;
        JobKind kind;
        std::vector<std::string> sources;
        std::string dest;
        std::vector<std::string> errors; // exact lines, French
        std::vector<std::string> created;
    };
    // The cases share one folder and build on each other. "same folder copy" leaves "x - Copie",
    // so the next case, with the same source and a final slash on the destination, has to get "x -
    // Copie (2)". The source "a/" is reported as "a": its final slash is dropped before the
    // message is made.
    const std::vector<Case> cases = {
        {"root", JobKind::copy, {"/"}, s.path("ab"), {"Impossible de transférer la racine : /"}, {}},
        {"empty", JobKind::copy, {""}, s.path("ab"), {"Impossible de transférer la racine : "}, {}},
        {"missing", JobKind::copy, {s.path("nope"), s.path("d/x")}, s.path("ab"),
         {"Introuvable : " + s.path("nope")}, {"ab/x"}},
        {"same folder copy", JobKind::copy, {s.path("d/x")}, s.path("d"), {}, {"d/x - Copie"}},
        {"same folder, final slash", JobKind::copy, {s.path("d/x")}, s.path("d") + "/", {}, {"d/x - Copie (2)"}},
        {"same folder move", JobKind::move, {s.path("d/x")}, s.path("d"), {}, {"d/x"}},
        {"into itself", JobKind::copy, {s.path("a")}, s.path("a"),
         {"Le dossier de destination est un sous-dossier du dossier source : " + s.path("a")}, {}},
        {"into a sub-folder", JobKind::move, {s.path("a/")}, s.path("a/b"),
         {"Le dossier de destination est un sous-dossier du dossier source : " + s.path("a")}, {}},
        {"beside, same prefix", JobKind::copy, {s.path("a")}, s.path("ab"), {}, {"ab/a/b/"}},
    };
    TransferQueue queue;
    for (const Case& c : cases) {
        const TransferJobPtr job = runJob(queue, c.kind, c.sources, c.dest);
        QStringList expected;
        for (const std::string& e : c.errors)
            expected << QString::fromStdString(e);
        EXPECT_EQ(job->errors(), expected) << c.name;
        // A refused source does not stop the others. In the case "missing", d/x is still copied,
        // and the job ends doneWithErrors and not failed.
        EXPECT_EQ(job->state.load(), c.errors.empty() ? JobState::done : JobState::doneWithErrors) << c.name;
        for (const std::string& path : c.created)
            EXPECT_TRUE(exists(s.path(path))) << c.name << ": " << path;
    }
    EXPECT_TRUE(exists(s.path("d/x"))) << "moving into its own folder leaves the item alone";
}

TEST(TransferRun, SameFolderCopyUsesTheInterfaceLanguage)
{
    ScopedLanguage english(true);
    Scratch s;
    writeFile(s.path("a.txt"), "a");
    TransferQueue queue;
    runJob(queue, JobKind::copy, {s.path("a.txt")}, s.path(""));
    // The suffix goes between the stem and the extension, in the language in force while the job
    // runs.
    EXPECT_EQ(readFile(s.path("a - Copy.txt")), "a");
}

TEST(TransferRun, MoveOnOneVolumeIsOneRename)
{
    Scratch s;
    makeDirs(s.path("src/tree/deep"));
    writeFile(s.path("src/tree/deep/f"), "payload");
    writeFile(s.path("src/file"), "file");
    makeDirs(s.path("dst"));
    // Read before the move. A rename keeps the inode number, while a copy made beside the existing
    // source would have another.
    const ino_t folderInode = Sys::stat(s.path("src/tree"))->ino;
    TransferQueue queue;
    const TransferJobPtr job = runJob(queue, JobKind::move, {s.path("src/tree"), s.path("src/file")}, s.path("dst"));
    EXPECT_EQ(job->state.load(), JobState::done) << errorsText(job);
    EXPECT_EQ(Sys::stat(s.path("dst/tree"))->ino, folderInode) << "the folder was renamed, not copied";
    EXPECT_EQ(readFile(s.path("dst/tree/deep/f")), "payload");
    EXPECT_FALSE(exists(s.path("src/tree")));
    EXPECT_FALSE(exists(s.path("src/file")));
    // A rename copies nothing, so the byte counters stay at 0 although the files have content.
    EXPECT_EQ(job->totalBytes.load(), 0);
    EXPECT_EQ(job->doneBytes.load(), 0);
    // The renamed tree counts as one item whatever it holds; with the single file that makes 2.
    EXPECT_EQ(job->totalFiles.load(), 2);
    EXPECT_EQ(job->doneFiles.load(), 2);
}

TEST(TransferRun, MoveAcrossVolumesCopiesThenRemovesSourcesAndEmptiedFolders)
{
    Scratch here;             // the temporary folder
    Scratch there("/dev/shm"); // another file system
    struct statvfs a {}, b {};
    ASSERT_EQ(0, ::statvfs(here.root.c_str(), &a));
    ASSERT_EQ(0, ::statvfs(there.root.c_str(), &b));
    ASSERT_NE(Sys::stat(here.root)->dev, Sys::stat(there.root)->dev) << "the two folders must lie on different volumes";

    makeDirs(here.path("A/Sub/Deeper"));
    // The 5 odd bytes keep the size from being a whole number of blocks, so the last piece copied
    // is a short one.
    writeFile(here.path("A/one"), patterned(3 * 1024 * 1024 + 5));
    writeFile(here.path("A/Sub/two"), "two");
    // An empty file adds to the file count and nothing to the bytes.
    writeFile(here.path("A/Sub/Deeper/three"), "");
    ::symlink("../one", here.path("A/Sub/link").c_str());
    writeFile(here.path("loose"), "loose");
    // Taken before the job, because the source tree is gone afterwards.
    const auto before = tree(here.path("A"));

    TransferQueue queue;
    const TransferJobPtr job = runJob(queue, JobKind::move, {here.path("A"), here.path("loose")}, there.root);
    EXPECT_EQ(job->state.load(), JobState::done) << errorsText(job);
    EXPECT_EQ(tree(there.path("A")), before);
    EXPECT_EQ(readFile(there.path("loose")), "loose");
    EXPECT_FALSE(exists(here.path("A"))) << "emptied source folders are removed";
    EXPECT_FALSE(exists(here.path("loose")));
    // The four files and the link make 5. The link adds no bytes, so the total is 3145733 + 3 + 0
    // + 5 = 3145741.
    EXPECT_EQ(job->totalFiles.load(), 5);
    EXPECT_EQ(job->doneFiles.load(), 5);
    EXPECT_EQ(job->totalBytes.load(), int64_t(3 * 1024 * 1024 + 5 + 3 + 5));
    EXPECT_EQ(job->doneBytes.load(), job->totalBytes.load());
}

TEST(TransferRun, MovingOntoAnExistingFolderMergesAndKeepsWhatRemains)
{
    Scratch s;
    makeDirs(s.path("src/A/Sub"));
    // Because dst/A is already there, the source folder cannot simply be renamed into place; its
    // contents have to be merged into the existing one.
    makeDirs(s.path("dst/A/Sub"));
    writeFile(s.path("src/A/new.txt"), "new");
    writeFile(s.path("src/A/Sub/clash.txt"), "mine");
    writeFile(s.path("dst/A/Sub/clash.txt"), "theirs");
    TransferQueue queue; // no handler: the clash is skipped
    const TransferJobPtr job = runJob(queue, JobKind::move, {s.path("src/A")}, s.path("dst"));
    // Source folders that still hold something are left without an error line, and a skipped clash
    // is no error either, so the job ends done.
    EXPECT_EQ(job->state.load(), JobState::done);
    EXPECT_EQ(readFile(s.path("dst/A/new.txt")), "new");
    EXPECT_EQ(readFile(s.path("dst/A/Sub/clash.txt")), "theirs");
    EXPECT_EQ(readFile(s.path("src/A/Sub/clash.txt")), "mine") << "a skipped file stays, and so do its folders";
    EXPECT_FALSE(exists(s.path("src/A/new.txt")));
}

TEST(TransferRun, CopyIntoAMissingFolder)
{
    Scratch s;
    makeDirs(s.path("F"));
    writeFile(s.path("F/f"), "f");
    writeFile(s.path("g"), "g");
    TransferQueue queue;
    // The two sources meet the same missing folder in different ways. g needs it to be there and
    // fails; F is a folder, and creating it makes the parents as well. g has to come first, since
    // after F it would find its destination in place.
    const TransferJobPtr job = runJob(queue, JobKind::copy, {s.path("g"), s.path("F")}, s.path("new/deeper"));
    EXPECT_EQ(readFile(s.path("new/deeper/F/f")), "f") << "a copied folder is created with its parents";
    ASSERT_EQ(job->errors().size(), 1);
    // The line names the folder that is missing, not the source that is there.
    EXPECT_TRUE(job->errors()[0].startsWith(QString::fromStdString(s.path("new/deeper") + " : ")))
        << errorsText(job);
    EXPECT_EQ(job->state.load(), JobState::doneWithErrors);
    EXPECT_EQ(job->doneFiles.load(), 2) << "the failed file counts as dealt with";
    // The bytes of the failed file are added too, so the progress still reaches its total.
    EXPECT_EQ(job->doneBytes.load(), job->totalBytes.load());
}

TEST(TransferRun, ConflictAnswers)
{
    struct Case {
        const char* name;
        ConflictChoice answer;
        // Modification times in seconds. The source has to be strictly newer for replaceIfNewer:
        // 200 against 100 replaces, while 100 against 100 and 50 against 100 skip.
        int64_t sourceTime, destTime;
        // The text expected in dst/a.txt afterwards: "new" comes from the source, "old" was there
        // before.
        std::string expectDest;
        bool expectCopyKept; // "a (2).txt" holds the new data
        JobState state;
    };
    const std::vector<Case> cases = {
        {"replace", ConflictChoice::replace, 100, 100, "new", false, JobState::done},
        {"skip", ConflictChoice::skip, 100, 100, "old", false, JobState::done},
        {"keep both", ConflictChoice::keepBoth, 100, 100, "old", true, JobState::done},
        {"newer source replaces", ConflictChoice::replaceIfNewer, 200, 100, "new", false, JobState::done},
        {"equal dates skip", ConflictChoice::replaceIfNewer, 100, 100, "old", false, JobState::done},
        {"older source skips", ConflictChoice::replaceIfNewer, 50, 100, "old", false, JobState::done},
        {"cancel", ConflictChoice::cancelJob, 100, 100, "old", false, JobState::canceled},
    };
    for (const Case& c : cases) {
        Scratch s;
        makeClash(s);
        setMtime(s.path("a.txt"), c.sourceTime);
        setMtime(s.path("dst/a.txt"), c.destTime);
        TransferQueue queue;
        ConflictInfo seen;
        queue.resolveConflict = [&](const TransferJobPtr&, ConflictInfo& info) {
            // Copied out so that the fields can be checked after the job; the reference is used
            // only during the call.
            seen = info;
            return c.answer;
        };
        const TransferJobPtr job = runJob(queue, JobKind::copy, {s.path("a.txt")}, s.path("dst"));
        EXPECT_EQ(job->state.load(), c.state) << c.name << errorsText(job);
        EXPECT_EQ(readFile(s.path("dst/a.txt")), c.expectDest) << c.name;
        EXPECT_EQ(exists(s.path("dst/a (2).txt")), c.expectCopyKept) << c.name;
        // Checked for each answer, so neither a skipped nor a cancelled file may leave an
        // unfinished copy in dst.
        EXPECT_TRUE(partFilesIn(s.path("dst")).empty()) << c.name;
        EXPECT_EQ(seen.source, s.path("a.txt")) << c.name;
        EXPECT_EQ(seen.destination, s.path("dst/a.txt")) << c.name;
        EXPECT_EQ(seen.sourceSize, 3);
        EXPECT_EQ(seen.destDate, Timestamp::fromSeconds(c.destTime));
        EXPECT_EQ(seen.sourceDate, Timestamp::fromSeconds(c.sourceTime));
        EXPECT_EQ(job->conflicts.load(), ConflictChoice::ask) << "no sticky choice without apply-to-all";
    }
}

TEST(TransferRun, ApplyToAllHoldsForTheRestOfTheJobOnly)
{
    Scratch s;
    // Each source text contains its own file name, so a copy that landed under another file's name
    // would show.
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        makeClash(s, std::string("new ") + name, "old", name);
    TransferQueue queue;
    // Atomic because this handler is called directly on the worker, unlike one wrapped in
    // onMainThread.
    std::atomic<int> questions{0};
    // Read by the worker and changed only between two jobs, when no question can be open.
    ConflictChoice answer = ConflictChoice::keepBoth;
    queue.resolveConflict = [&](const TransferJobPtr&, ConflictInfo& info) {
        ++questions;
        info.applyToAll = true;
        return answer;
    };
    const std::vector<std::string> sources = {s.path("a.txt"), s.path("b.txt"), s.path("c.txt")};
    const TransferJobPtr job = runJob(queue, JobKind::copy, sources, s.path("dst"));
    EXPECT_EQ(questions.load(), 1);
    // The answer is kept in the job itself. b.txt and c.txt take it from there, which is why three
    // clashes cost one question and the next job starts afresh.
    EXPECT_EQ(job->conflicts.load(), ConflictChoice::keepBoth);
    for (const char* name : {"a", "b", "c"})
        EXPECT_EQ(readFile(s.path("dst/") + name + " (2).txt"), std::string("new ") + name + ".txt");

    runJob(queue, JobKind::copy, sources, s.path("dst"));
    EXPECT_EQ(questions.load(), 2) << "the next job asks again";
    // "a (2).txt" is taken by the first job's copy, so the second job moves on to the next number.
    EXPECT_TRUE(exists(s.path("dst/a (3).txt")));

    // The handler sets applyToAll for this answer as well, so the check below covers a cancel that
    // was asked to hold for all.
    answer = ConflictChoice::cancelJob;
    const TransferJobPtr cancelled = runJob(queue, JobKind::copy, sources, s.path("dst"));
    EXPECT_EQ(cancelled->state.load(), JobState::canceled);
    EXPECT_EQ(cancelled->conflicts.load(), ConflictChoice::ask) << "a cancelled job does not store its answer";
}

TEST(TransferRun, MoveAnsweredReplaceOnOneVolumeIsOneRename)
{
    Scratch s;
    makeClash(s);
    const ino_t inode = Sys::stat(s.path("a.txt"))->ino;
    TransferQueue queue;
    queue.resolveConflict = answering(ConflictChoice::replace);
    const TransferJobPtr job = runJob(queue, JobKind::move, {s.path("a.txt")}, s.path("dst"));
    EXPECT_EQ(job->state.load(), JobState::done);
    // The source's own inode under the destination name shows a rename over the old file and not a
    // copy into it.
    EXPECT_EQ(Sys::stat(s.path("dst/a.txt"))->ino, inode);
    EXPECT_EQ(readFile(s.path("dst/a.txt")), "new");
    EXPECT_FALSE(exists(s.path("a.txt")));
}

TEST(TransferRun, ReplacingAFolderWithAFileIsAnError)
{
    Scratch s;
    makeDirs(s.path("dst/a"));
    writeFile(s.path("dst/a/inside"), "keep");
    writeFile(s.path("a"), "file");
    TransferQueue queue;
    // Even an explicit replace must not delete a folder to make room for a file. The folder and
    // its contents stay, and the job records an error.
    queue.resolveConflict = [](const TransferJobPtr&, ConflictInfo& info) {
        EXPECT_EQ(info.destSize, 0) << "an existing folder shows size 0";
        return ConflictChoice::replace;
    };
    const TransferJobPtr job = runJob(queue, JobKind::copy, {s.path("a")}, s.path("dst"));
    // The line starts with the source path, not the destination, and is in French because no
    // ScopedLanguage is set.
    EXPECT_EQ(job->errors(), QStringList{QString::fromStdString(s.path("a")) + QStringLiteral(" : La destination est un dossier")});
    EXPECT_EQ(readFile(s.path("dst/a/inside")), "keep");
    EXPECT_EQ(job->doneFiles.load(), 1);
}

TEST(TransferRun, LinksAreRecreatedWithTheirTargetText)
{
    Scratch s;
    makeDirs(s.path("src/folder"));
    makeDirs(s.path("dst"));
    ::symlink("../relative/target", s.path("src/rel").c_str());
    ::symlink(s.path("src/folder").c_str(), s.path("src/tofolder").c_str());
    // Link targets longer than any fixed buffer are read whole.
    const std::string longTarget = std::string(4000, 'x');
    ::symlink(longTarget.c_str(), s.path("src/long").c_str());
    TransferQueue queue;
    const TransferJobPtr job = runJob(queue, JobKind::copy, {s.path("src/rel"), s.path("src/tofolder"), s.path("src/long")},
                                      s.path("dst"));
    EXPECT_EQ(job->state.load(), JobState::done) << errorsText(job);
    std::string target;
    // The stored text is compared, not what it leads to: nothing exists at ../relative/target.
    ASSERT_TRUE(FileOps::readlink(s.path("dst/rel"), target));
    EXPECT_EQ(target, "../relative/target");
    ASSERT_TRUE(FileOps::readlink(s.path("dst/tofolder"), target));
    EXPECT_EQ(target, s.path("src/folder")) << "a link to a folder is one link, not a copied folder";
    ASSERT_TRUE(FileOps::readlink(s.path("dst/long"), target));
    EXPECT_EQ(target, longTarget);
    // All three links count as having no bytes, whatever the length of their target text.
    EXPECT_EQ(job->totalBytes.load(), 0);

    // The failed move has to leave src/rel where it is, because the next job moves the same link.
    const TransferJobPtr move = runJob(queue, JobKind::move, {s.path("src/rel")}, s.path("dst/folder-not-here"));
    EXPECT_EQ(move->state.load(), JobState::doneWithErrors) << "a quick move into a missing folder fails";
    makeDirs(s.path("moved"));
    const TransferJobPtr moved = runJob(queue, JobKind::move, {s.path("src/rel")}, s.path("moved"));
    EXPECT_EQ(moved->state.load(), JobState::done);
    ASSERT_TRUE(FileOps::readlink(s.path("moved/rel"), target));
    EXPECT_EQ(target, "../relative/target");
    EXPECT_FALSE(exists(s.path("src/rel")));
}

TEST(TransferRun, AFileNamedLikeAPartFileIsNeverTaken)
{
    // A user's own file under the name an older engine used for its part files.
    Scratch s;
    makeDirs(s.path("dst"));
    writeFile(s.path("a.txt"), "fresh");
    writeFile(s.path("dst/a.txt.tarvelo-part"), "the user's own file");
    TransferQueue queue;
    const TransferJobPtr job = runJob(queue, JobKind::copy, {s.path("a.txt")}, s.path("dst"));
    EXPECT_EQ(job->state.load(), JobState::done) << errorsText(job);
    EXPECT_EQ(readFile(s.path("dst/a.txt")), "fresh");
    EXPECT_EQ(readFile(s.path("dst/a.txt.tarvelo-part")), "the user's own file");
    // partFilesIn goes by the name, so it lists the user's file as well. Exactly one entry shows
    // both that this file is still there and that the copy left no part file of its own.
    EXPECT_EQ(partFilesIn(s.path("dst")), std::vector<std::string>{"a.txt.tarvelo-part"});
}

TEST(TransferRun, CopyKeepsModeTimesAndExtendedAttributes)
{
    Scratch s;
    makeDirs(s.path("dst"));
    writeFile(s.path("f"), "data");
    ASSERT_EQ(0, ::chmod(s.path("f").c_str(), 0640));
    // The first entry is the access time and the second the modification time; only the second is
    // checked. Its uneven nanoseconds would reveal a copy that keeps whole seconds or
    // microseconds.
    const timespec times[2] = {{1000, 123456789}, {2000, 987654321}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, s.path("f").c_str(), times, 0));
    // Some file systems refuse user attributes. The check further down is then passed over, so the
    // test does not fail for a reason outside the copy.
    const bool haveXattr = ::setxattr(s.path("f").c_str(), "user.tarvelo", "v", 1, 0) == 0;
    TransferQueue queue;
    runJob(queue, JobKind::copy, {s.path("f")}, s.path("dst"));
    struct stat st {};
    ASSERT_EQ(0, ::stat(s.path("dst/f").c_str(), &st));
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 2000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 987654321);
    if (haveXattr) {
        char value[8] = {};
        // getxattr returns the length of the value, here 1.
        EXPECT_EQ(::getxattr(s.path("dst/f").c_str(), "user.tarvelo", value, sizeof value), 1);
        EXPECT_EQ(value[0], 'v');
    }
}

TEST(TransferRun, CopiedFoldersKeepDatesBeyondTheNanosecondRange)
{
    // Dates before 1678 and after 2262 do not fit in 64 bits of nanoseconds; a
    // file system holds them all the same (ext4 from 1901 to 2446, tmpfs all).
    const timespec dates[] = {{-11'676'096'000, 5}, {-2'000'000'000, 123}, {13'569'465'600, 7}, {1'700'000'000, 9}};
    // The two folders usually lie on different file systems, each with its own range of dates.
    for (const char* base : {"/tmp", "/dev/shm"}) {
        Scratch s(base);
        makeDirs(s.path("dst"));
        std::vector<std::string> kept;
        for (size_t i = 0; i < std::size(dates); ++i) {
            const std::string folder = "T/d" + std::to_string(i);
            makeDirs(s.path(folder));
            const timespec times[2] = {dates[i], dates[i]};
            // Each date is read back after it is set, because Linux may clamp one that the file
            // system cannot hold and still report success. Only folders whose date came back
            // unchanged are compared later.
            struct stat st {};
            if (::utimensat(AT_FDCWD, s.path(folder).c_str(), times, 0) == 0 && ::stat(s.path(folder).c_str(), &st) == 0
                && st.st_mtim.tv_sec == dates[i].tv_sec && st.st_mtim.tv_nsec == dates[i].tv_nsec)
                kept.push_back(folder);
            else
                std::cout << base << " cannot hold the date " << dates[i].tv_sec << ": not tried there\n";
        }
        TransferQueue queue;
        const TransferJobPtr job = runJob(queue, JobKind::copy, {s.path("T")}, s.path("dst"));
        EXPECT_EQ(job->state.load(), JobState::done) << errorsText(job);
        for (const std::string& folder : kept) {
            struct stat source {}, copy {};
            ASSERT_EQ(0, ::stat(s.path(folder).c_str(), &source));
            ASSERT_EQ(0, ::stat(s.path("dst/" + folder).c_str(), &copy));
            // Seconds and nanoseconds are compared as separate fields. Joined into one count,
            // -11676096000 seconds would be about -1.17e19 nanoseconds, beyond the 64-bit limit of
            // about 9.22e18.
            EXPECT_EQ(copy.st_mtim.tv_sec, source.st_mtim.tv_sec) << base << " " << folder;
            EXPECT_EQ(copy.st_mtim.tv_nsec, source.st_mtim.tv_nsec) << base << " " << folder;
        }
    }
}

TEST(TransferRun, NonUtf8NamesCopyAndMove)
{
    Scratch s;
    const std::string name = "caf\xe9-\xff.txt"; // Latin-1 bytes, not UTF-8
    makeDirs(s.path("dst"));
    makeDirs(s.path("dst2"));
    writeFile(s.path(name), "bytes");
    TransferQueue queue;
    // The name has to reach the system calls as raw bytes. A round trip through QString would put
    // replacement characters where the two invalid bytes are, and the file would not be found.
    EXPECT_EQ(runJob(queue, JobKind::copy, {s.path(name)}, s.path("dst"))->state.load(), JobState::done);
    EXPECT_EQ(readFile(s.path("dst/" + name)), "bytes");
    // The copy made above is the source here, so the same bytes pass through both kinds of job.
    EXPECT_EQ(runJob(queue, JobKind::move, {s.path("dst/" + name)}, s.path("dst2"))->state.load(), JobState::done);
    EXPECT_EQ(readFile(s.path("dst2/" + name)), "bytes");
}

TEST(TransferRun, AFileCopiedOrMovedIntoAFolderGoneSinceTheRequestNamesThatFolder)
{
    for (const JobKind kind : {JobKind::copy, JobKind::move}) {
        Scratch s;
        writeFile(s.path("g"), "g");
        TransferQueue queue;
        const TransferJobPtr job = runJob(queue, kind, {s.path("g")}, s.path("gone"));
        ASSERT_EQ(job->errors().size(), 1) << errorsText(job);
        // The reason is the system's own text for ENOENT. Put after the source path it would point
        // at a file that is still there, so the line has to start with the missing folder.
        EXPECT_EQ(job->errors()[0].toStdString(), s.path("gone") + " : " + strerror(ENOENT));
        EXPECT_EQ(readFile(s.path("g")), "g");
    }
}

TEST(TransferRun, CopyIntoItsOwnFolderShortensALongNameToFitTheSuffix)
{
    ScopedLanguage english(true);
    // One é is two bytes in UTF-8, so a name cut at an arbitrary byte can split it.
    const std::string e = "\xc3\xa9";
    // A name may have 255 bytes on common Linux file systems. " - Copy" takes 7 more and " - Copy
    // (2)" takes 11, so 240 still fits with either (251 at most), while 250 and 255 have to be
    // shortened for both.
    for (const size_t length : {240u, 250u, 255u}) {
        Scratch s;
        std::string name;
        // Fills the stem with é up to 4 bytes short of the length, the room for ".txt"; the resize
        // below adds one a where the rest is odd. Length 255 gives a stem of 251 bytes: 125 times
        // é and one a. Length 240 gives 118 times é and no a.
        while (name.size() + 2 <= length - 4)
            name += e;
        name.resize(length - 4, 'a');
        name += ".txt";
        ASSERT_EQ(name.size(), length);
        writeFile(s.path(name), "data");
        TransferQueue queue;
        const TransferJobPtr job = runJob(queue, JobKind::copy, {s.path(name)}, s.root);
        EXPECT_EQ(job->state.load(), JobState::done) << length << ": " << errorsText(job);
        // The first copy's name is now taken. The longer suffix with (2) needs 4 bytes more, so
        // the stem has to be shortened afresh for it.
        runJob(queue, JobKind::copy, {s.path(name)}, s.root);
        std::vector<std::string> copies;
        for (const auto& [entry, content] : tree(s.root))
            if (entry != name)
                copies.push_back(entry);
        ASSERT_EQ(copies.size(), 2u) << length;
        for (const std::string& copy : copies) {
            EXPECT_LE(copy.size(), 255u);
            EXPECT_EQ(readFile(s.path(copy)), "data");
            EXPECT_TRUE(copy.ends_with(" - Copy.txt") || copy.ends_with(" - Copy (2).txt")) << copy;
            // fromUtf8 puts a replacement character where a sequence is broken, so the bytes come
            // back unchanged only if the name was cut between whole characters.
            EXPECT_EQ(QString::fromUtf8(copy).toUtf8().toStdString(), copy) << "a UTF-8 sequence was cut";
        }
    }
}

TEST(TransferRun, AMoveAcrossVolumesNamesTheMountPointItCouldNotRemove)
{
    Scratch here;
    Scratch there("/dev/shm");
    ASSERT_NE(Sys::stat(here.root)->dev, Sys::stat(there.root)->dev);
    makeDirs(here.path("A"));
    writeFile(here.path("A/a"), "a");
    // A file system mounted inside the source tree. Its files can be copied and deleted, but rmdir
    // refuses the folder itself as long as it is a mount point. Declared after here, so it is
    // destroyed before the folder it sits in.
    TmpfsMount stick(here.path("A/stick"));
    if (!stick.mounted())
        GTEST_SKIP() << TmpfsMount::skipReason;
    writeFile(here.path("A/stick/f"), "f");
    TransferQueue queue;
    const TransferJobPtr job = runJob(queue, JobKind::move, {here.path("A")}, there.root);
    EXPECT_EQ(job->state.load(), JobState::doneWithErrors) << errorsText(job);
    // A cannot be removed either, as stick is still in it, but that must not add a second line:
    // only the folder that caused it is named.
    ASSERT_EQ(job->errors().size(), 1) << errorsText(job);
    EXPECT_TRUE(job->errors()[0].contains(QString::fromStdString(here.path("A/stick") + " : "))) << errorsText(job);
    // Both files have arrived, so the error concerns the removal alone and not the copy.
    EXPECT_EQ(readFile(there.path("A/a")), "a");
    EXPECT_EQ(readFile(there.path("A/stick/f")), "f");
    EXPECT_TRUE(exists(here.path("A/stick")));
}
