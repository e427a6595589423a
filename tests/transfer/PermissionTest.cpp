// Refusals of the kernel itself: the probe runs the job as "nobody" (or as the
// unprivileged user running the tests).
#include "TransferTestSupport.h"

#include <QProcess>

using namespace transfertest;

namespace {

// Checks how a job behaves when the kernel refuses access, by running it in a separate program and
// reading back its report. A test sets modes on a scratch tree, often a SharedTree, and calls
// probe, which starts DENIED_PROBE and sorts its output into the final state, the error lines and
// the denied operations. The test then compares these with the expected text and looks at the
// files themselves. Modes must be in place before the probe starts, since they decide what is
// refused.
struct ProbeResult {
    std::string state;
    std::vector<std::string> errors;
    std::vector<std::string> denied;
};

// Arguments go out as kind, destination, then the sources in order. Each output line is sorted by
// its first word, and lines with no known word, such as the empty one after the last newline, are
// dropped. A probe that fails to start or takes over 60 seconds records a failure here; without a
// state line the state stays empty, so the caller's check of it fails too.
ProbeResult probe(const std::string& kind, const std::string& dest, const std::vector<std::string>& sources)
{
    QProcess process;
    QStringList args{QString::fromStdString(kind), QString::fromStdString(dest)};
    for (const std::string& s : sources)
        args << QString::fromStdString(s);
    process.start(QStringLiteral(DENIED_PROBE), args);
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    ProbeResult result;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        const std::string text = line.toStdString();
        if (text.starts_with("state "))
            result.state = text.substr(6);
        else if (text.starts_with("error "))
            result.errors.push_back(text.substr(6));
        else if (text.starts_with("denied "))
            result.denied.push_back(text.substr(7));
    }
    return result;
}

// A scratch tree that "nobody" may read but not change, except in "open".
struct SharedTree {
    Scratch s;
    // Files and folders are all created first and the modes set afterwards, because locked at 0555
    // and the others are meant to limit the probe, not the setup. Explicit chmod calls also make
    // the result independent of the umask.
    SharedTree()
    {
        makeDirs(s.path("src/F/inner"));
        makeDirs(s.path("src/noexec"));
        makeDirs(s.path("locked"));
        makeDirs(s.path("open"));
        writeFile(s.path("src/a.txt"), "a");
        writeFile(s.path("src/F/f"), "f");
        writeFile(s.path("src/F/inner/g"), "g");
        writeFile(s.path("src/noexec/hidden"), "h");
        ::chmod(s.root.c_str(), 0755);
        ::chmod(s.path("src").c_str(), 0755);
        ::chmod(s.path("src/F").c_str(), 0755);
        ::chmod(s.path("src/F/inner").c_str(), 0755);
        ::chmod(s.path("locked").c_str(), 0555);
        ::chmod(s.path("open").c_str(), 0777);
        // Listable but not searchable: the names read, their status does not.
        ::chmod(s.path("src/noexec").c_str(), 0744);
        // The file hidden is itself readable by everyone, so a refusal to reach it comes from its
        // folder's missing search bit.
        for (const char* f : {"src/a.txt", "src/F/f", "src/F/inner/g", "src/noexec/hidden"})
            ::chmod(s.path(f).c_str(), 0644);
    }
};

} // namespace

TEST(Permissions, RefusedCopiesAreRecordedForTheAdministratorRetry)
{
    SharedTree t;
    const ProbeResult r = probe("copy", t.s.path("locked"), {t.s.path("src/a.txt"), t.s.path("src/F")});
    EXPECT_EQ(r.state, "doneWithErrors");
    const std::vector<std::string> expected = {
        "copy\t" + t.s.path("src/a.txt") + "\t" + t.s.path("locked/a.txt"),
        "copy\t" + t.s.path("src/F") + "\t" + t.s.path("locked/F"),
    };
    EXPECT_EQ(r.denied, expected) << "the folder's entry covers what is inside it";
    // Each item that could not be copied gets an error line, but only the two sources given get a
    // denied entry, since retrying F repeats its contents.
    EXPECT_EQ(r.errors.size(), 5u) << "a.txt, F, F/f, F/inner, F/inner/g";
    EXPECT_TRUE(partFilesIn(t.s.path("locked")).empty());
}

TEST(Permissions, RefusedMoveKeepsTheSource)
{
    SharedTree t;
    // Removing a name needs write permission on its folder. The destination is open to all, but
    // src at 0755 can be changed only by its owner, so the refusal concerns the source.
    const ProbeResult r = probe("move", t.s.path("open"), {t.s.path("src/a.txt")});
    EXPECT_EQ(r.state, "doneWithErrors");
    ASSERT_EQ(r.denied.size(), 1u);
    EXPECT_EQ(r.denied[0], "move\t" + t.s.path("src/a.txt") + "\t" + t.s.path("open/a.txt"));
    EXPECT_EQ(readFile(t.s.path("src/a.txt")), "a");
}

TEST(Permissions, UnreadableStatusDuringTheScanIsAnErrorLine)
{
    SharedTree t;
    const ProbeResult r = probe("copy", t.s.path("open"), {t.s.path("src/noexec")});
    EXPECT_EQ(r.state, "doneWithErrors");
    ASSERT_FALSE(r.errors.empty());
    EXPECT_EQ(r.errors[0], t.s.path("src/noexec/hidden") + " : " + SysError::fromErrno(EACCES).message.toStdString());
}

TEST(Permissions, UnreadableSourceIsNotCalledMissing)
{
    SharedTree t;
    // Here the unreachable file is the source itself. Its status fails with EACCES, which says
    // nothing about whether it exists, so the one error line must carry that reason.
    const ProbeResult r = probe("copy", t.s.path("open"), {t.s.path("src/noexec/hidden")});
    EXPECT_EQ(r.state, "doneWithErrors");
    EXPECT_EQ(r.errors, std::vector<std::string>{t.s.path("src/noexec/hidden") + " : "
                                                 + SysError::fromErrno(EACCES).message.toStdString()});
}

TEST(Permissions, CopyOfAnotherUsersSetuidFileLosesTheBit)
{
    SharedTree t;
    writeFile(t.s.path("src/tool"), "#!/bin/sh\n");
    // The mode is set after writing, because a write can clear the set-id bits.
    ASSERT_EQ(0, ::chmod(t.s.path("src/tool").c_str(), 06755));
    const ProbeResult r = probe("copy", t.s.path("open"), {t.s.path("src/tool")});
    EXPECT_EQ(r.state, "done");
    struct stat source {}, copy {};
    ASSERT_EQ(0, ::stat(t.s.path("src/tool").c_str(), &source));
    ASSERT_EQ(0, ::stat(t.s.path("open/tool").c_str(), &copy));
    // Run as root the probe is "nobody", so the owner cannot be kept.
    if (copy.st_uid != source.st_uid) {
        // Keeping setuid under a new owner would make the program run with that owner's rights, so
        // 06755 becomes 0755. The job still counts as done.
        EXPECT_EQ(copy.st_mode & 07777, 0755u);
    } else {
        EXPECT_EQ(copy.st_mode & 07777, 06755u);
    }
    EXPECT_EQ(::geteuid() == 0, copy.st_uid != source.st_uid) << "as root the copy belongs to nobody";
}

TEST(Permissions, MoveIntoAWriteOnlyFolderCompletes)
{
    // A drop folder (mode 0733): files can be put in but the folder cannot be
    // read, so it cannot be opened for a flush of its own.
    Scratch here;
    Scratch there("/dev/shm");
    ::chmod(here.root.c_str(), 0755);
    ::chmod(there.root.c_str(), 0755);
    makeDirs(here.path("src/F"));
    makeDirs(there.path("drop"));
    writeFile(here.path("src/a.txt"), "a");
    writeFile(here.path("src/F/f"), "f");
    // Both source folders are writable for all so that the probe can remove a.txt, F/f and F after
    // copying them.
    for (const char* d : {"src", "src/F"})
        ::chmod(here.path(d).c_str(), 0777);
    ::chmod(there.path("drop").c_str(), 0733);
    const ProbeResult r = probe("move", there.path("drop"), {here.path("src/a.txt"), here.path("src/F")});
    EXPECT_EQ(r.state, "done");
    EXPECT_TRUE(r.errors.empty()) << (r.errors.empty() ? "" : r.errors[0]);
    EXPECT_TRUE(r.denied.empty()) << "no administrator retry for a move that worked";
    EXPECT_EQ(readFile(there.path("drop/a.txt")), "a");
    EXPECT_EQ(readFile(there.path("drop/F/f")), "f");
    EXPECT_FALSE(exists(here.path("src/a.txt")));
    EXPECT_FALSE(exists(here.path("src/F")));
}
