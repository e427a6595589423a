// A copy is the same tree as its source: holes stay holes, hard links inside one
// job stay links, folders keep their extended attributes, links keep their times.
#include "TransferTestSupport.h"

#include <cstring>
#include <sys/xattr.h>

using namespace transfertest;

namespace {

// Checks that a copied tree matches its source in ways that file contents alone do not show:
// allocated blocks, shared inodes, extended attributes and link times. The helpers build sparse
// files and read the status of a name without following links; the tests run jobs through a
// TransferQueue and compare the two sides. A ScopedHook steers the engine onto other routes by
// returning an errno for a chosen FileOps call, or 0 to let it go on.
constexpr off_t kMiB = off_t(1) << 20;

// A file of `size` bytes that holds data only in the ranges given (offset, bytes):
// made with truncate, then written in the middle, so the rest stays holes.
std::string makeSparse(const std::string& path, off_t size, const std::vector<std::pair<off_t, size_t>>& data)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    // Extending with ftruncate allocates no data blocks on a file system that supports holes, so
    // only the later pwrite calls take up space.
    EXPECT_EQ(0, ::ftruncate(fd, size));
    std::string expected(size_t(size), '\0');
    unsigned seed = 3;
    for (const auto& [offset, bytes] : data) {
        // The seed rises with each range, starting at 3, so ranges written to each other's place
        // would show up in the comparison.
        const std::string block = patterned(bytes, seed++);
        EXPECT_EQ(::pwrite(fd, block.data(), block.size(), offset), ssize_t(block.size()));
        // Replacing as many bytes as the block holds keeps the string at the file's size. Each
        // range therefore has to lie inside that size.
        expected.replace(size_t(offset), bytes, block);
    }
    ::close(fd);
    return expected;
}

// The result counts units of 512 bytes, whatever the block size of the file system, and covers
// allocated space only, so holes add nothing.
blkcnt_t blocksOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(0, ::lstat(path.c_str(), &st)) << path;
    return st.st_blocks;
}

// On failure the caller gets a zeroed status along with a recorded test failure.
struct stat statusOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(0, ::lstat(path.c_str(), &st)) << path;
    return st;
}

// Inode numbers are unique only within one file system, so the device has to match too. Two
// missing names would compare equal as zeros, but statusOf has recorded failures by then.
bool sameInode(const std::string& a, const std::string& b)
{
    const struct stat sa = statusOf(a), sb = statusOf(b);
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Forces every copy through the named part file (a file system without unnamed files).
int noUnnamedFiles(FileOps::Call call) { return call == FileOps::Call::openUnnamed ? EOPNOTSUPP : 0; }

} // namespace

TEST(SameTree, HolesStayHolesInCopiesAndMoves)
{
    struct Case {
        const char* name;
        JobKind kind;
        const char* volume; // where the destination lies
        bool readWrite;     // the kernel refuses copy_file_range: blocks go through read and write
        bool named;         // through the named part file
    };
    const std::vector<Case> cases = {
        {"copy", JobKind::copy, "/tmp", false, false},
        {"copy by read and write", JobKind::copy, "/tmp", true, false},
        {"copy through a part file", JobKind::copy, "/tmp", false, true},
        {"move to another volume", JobKind::move, "/dev/shm", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch here;
        Scratch there(c.volume);
        // 64 MiB: 1 MiB of data in the middle, a few bytes at the very end.
        const off_t size = 64 * kMiB;
        // The data is 1 MiB in the middle and 100 bytes that end exactly at the file's end. With 4
        // KiB file-system blocks this takes 2048 + 8 = 2056 units of 512 bytes, against 131072 if
        // the holes were filled.
        const std::string expected
            = makeSparse(here.path("disk.img"), size, {{20 * kMiB + 4096, size_t(kMiB)}, {size - 100, 100}});
        const blkcnt_t sourceBlocks = blocksOf(here.path("disk.img"));
        // Without real holes in the source the later comparison of blocks would prove nothing, so
        // the test stops unless less than 8 of the 64 MiB are allocated.
        ASSERT_LT(sourceBlocks * 512, size / 8) << "the scratch file system keeps no holes";
        ScopedHook hook([&](FileOps::Call call, const std::string&, int64_t) {
            // EXDEV is what copy_file_range can return between file systems; returning it here
            // makes the engine fall back even inside one volume.
            if (c.readWrite && call == FileOps::Call::copyRange)
                return EXDEV;
            return c.named ? noUnnamedFiles(call) : 0;
        });
        TransferQueue queue;
        const TransferJobPtr job = runJob(queue, c.kind, {here.path("disk.img")}, there.root);
        EXPECT_EQ(job->state.load(), JobState::done) << errorsText(job);
        const std::string copy = there.path("disk.img");
        EXPECT_EQ(statusOf(copy).st_size, size);
        // Comparing inside EXPECT_TRUE keeps 64 MiB of contents out of a failure message.
        EXPECT_TRUE(readFile(copy) == expected) << "the data and the zeros of the holes read back the same";
        // The same blocks allocated, within 5 % and a few file-system blocks.
        EXPECT_LE(blocksOf(copy), sourceBlocks + sourceBlocks / 20 + 64) << "source blocks " << sourceBlocks;
        // Progress counts the full length, holes included; otherwise a sparse file would finish
        // far below its announced size.
        EXPECT_EQ(job->doneBytes.load(), int64_t(size));
    }
}

// Two groups of links and one file linked outside the job are transferred together. Names of one
// group must share an inode at the destination, and the groups must stay apart from each other.
TEST(SameTree, HardLinksInOneJobStayOneFile)
{
    for (const JobKind kind : {JobKind::copy, JobKind::move}) {
        SCOPED_TRACE(kind == JobKind::copy ? "copy" : "move to another volume");
        Scratch here;
        Scratch there(kind == JobKind::copy ? "/tmp" : "/dev/shm");
        makeDirs(here.path("S/x"));
        makeDirs(here.path("S/y"));
        makeDirs(here.path("outside"));
        writeFile(here.path("S/a"), "one file, three names");
        ASSERT_EQ(0, ::link(here.path("S/a").c_str(), here.path("S/b").c_str()));
        ASSERT_EQ(0, ::link(here.path("S/a").c_str(), here.path("S/x/c").c_str()));
        writeFile(here.path("S/y/e"), "a second group");
        ASSERT_EQ(0, ::link(here.path("S/y/e").c_str(), here.path("S/x/f").c_str()));
        // Linked to a name outside the job: the copy is a file of its own.
        writeFile(here.path("S/lone"), "its other name stays behind");
        // The source now has a link count of 2 although only one of its names is in the job, so
        // the count alone does not tell that a partner will follow.
        ASSERT_EQ(0, ::link(here.path("S/lone").c_str(), here.path("outside/lone").c_str()));

        TransferQueue queue;
        const TransferJobPtr job = runJob(queue, kind, {here.path("S")}, there.root);
        EXPECT_EQ(job->state.load(), JobState::done) << errorsText(job);
        const std::string a = there.path("S/a");
        EXPECT_EQ(readFile(a), "one file, three names");
        EXPECT_TRUE(sameInode(a, there.path("S/b")));
        EXPECT_TRUE(sameInode(a, there.path("S/x/c")));
        EXPECT_EQ(statusOf(a).st_nlink, 3u);
        EXPECT_TRUE(sameInode(there.path("S/y/e"), there.path("S/x/f")));
        EXPECT_EQ(readFile(there.path("S/x/f")), "a second group");
        EXPECT_EQ(statusOf(there.path("S/lone")).st_nlink, 1u);
        // Every name counts as a file, linked or not: a, b and x/c, then y/e and x/f, then lone.
        EXPECT_EQ(job->doneFiles.load(), 6);
        if (kind == JobKind::move) {
            EXPECT_FALSE(exists(here.path("S"))) << "every source name goes once its copy is there";
            EXPECT_EQ(readFile(here.path("outside/lone")), "its other name stays behind");
        }
    }
}

TEST(SameTree, AHardLinkWhoseFirstCopyFailedOrWasSkippedIsCopiedInFull)
{
    // Names are copied from the last to the first: "b" is met before "a" and "x/c".
    for (const bool failFirst : {true, false}) {
        SCOPED_TRACE(failFirst ? "first copy failed" : "first copy skipped");
        Scratch s;
        makeDirs(s.path("S/x"));
        makeDirs(s.path("dst/S"));
        writeFile(s.path("S/a"), "linked data");
        ASSERT_EQ(0, ::link(s.path("S/a").c_str(), s.path("S/b").c_str()));
        ASSERT_EQ(0, ::link(s.path("S/a").c_str(), s.path("S/x/c").c_str()));
        if (!failFirst)
            writeFile(s.path("dst/S/b"), "kept: the conflict is skipped");
        ScopedHook hook([&](FileOps::Call call, const std::string& path, int64_t) {
            const bool newFile = call == FileOps::Call::openUnnamed || call == FileOps::Call::openPart;
            // The condition picks the new file made for "b" by the start of its temporary name.
            // EIO there fails that one copy, while "a" and "x/c" go through.
            return failFirst && newFile && Sys::lastComponent(path).starts_with("b.") ? EIO : 0;
        });
        TransferQueue queue; // no handler: a conflict is skipped
        const TransferJobPtr job = runJob(queue, JobKind::copy, {s.path("S")}, s.path("dst"));
        // A skipped conflict is no error, so the job ends as done; only the failed copy gives
        // doneWithErrors.
        EXPECT_EQ(job->state.load(), failFirst ? JobState::doneWithErrors : JobState::done) << errorsText(job);
        EXPECT_EQ(readFile(s.path("dst/S/a")), "linked data");
        // The next name met has to be copied in full and become the one the rest link to. Linking
        // to dst/S/b after the skip would give "a" the contents of an unrelated file.
        EXPECT_TRUE(sameInode(s.path("dst/S/a"), s.path("dst/S/x/c")));
        if (failFirst)
            EXPECT_FALSE(exists(s.path("dst/S/b")));
        else
            EXPECT_EQ(readFile(s.path("dst/S/b")), "kept: the conflict is skipped");
    }
}

// link() refuses a name that already exists, so replacing "old a" takes a link under a temporary
// name that is then renamed over it. The old file stays in place until that last step, and the
// temporary name must be gone afterwards.
TEST(SameTree, AHardLinkReplacingAnExistingFileIsPutInPlaceWhole)
{
    Scratch s;
    makeDirs(s.path("S"));
    makeDirs(s.path("dst/S"));
    writeFile(s.path("S/a"), "linked data");
    ASSERT_EQ(0, ::link(s.path("S/a").c_str(), s.path("S/b").c_str()));
    writeFile(s.path("dst/S/a"), "old a");
    TransferQueue queue;
    queue.resolveConflict = answering(ConflictChoice::replace);
    const TransferJobPtr job = runJob(queue, JobKind::copy, {s.path("S")}, s.path("dst"));
    EXPECT_EQ(job->state.load(), JobState::done) << errorsText(job);
    EXPECT_EQ(readFile(s.path("dst/S/a")), "linked data");
    EXPECT_TRUE(sameInode(s.path("dst/S/a"), s.path("dst/S/b")));
    EXPECT_EQ(tree(s.path("dst/S")).size(), 2u) << "no temporary name left behind";
}

TEST(SameTree, FoldersKeepTheirExtendedAttributes)
{
    Scratch s;
    makeDirs(s.path("S/sub"));
    makeDirs(s.path("dst"));
    writeFile(s.path("S/sub/f"), "f");
    // The value is stored as 3 bytes without a terminator, which is why the checks below compare
    // the returned length as well as the text.
    if (::setxattr(s.path("S").c_str(), "user.tarvelo.tag", "top", 3, 0) != 0) {
        GTEST_SKIP() << "the scratch file system holds no user attributes: " << std::strerror(errno);
    }
    ASSERT_EQ(0, ::setxattr(s.path("S/sub").c_str(), "user.tarvelo.tag", "below", 5, 0));
    // A default access list: owner rwx, group r-x, others none (the kernel's
    // little-endian form: version 2, then tag, permissions, id per entry).
    struct Entry {
        uint16_t tag, perm;
        uint32_t id;
    };
    struct {
        uint32_t version = 2;
        Entry entries[3] = {{0x01, 7, 0xFFFFFFFF}, {0x04, 5, 0xFFFFFFFF}, {0x20, 0, 0xFFFFFFFF}};
    } acl;
    // The list is set after sub and f exist, since new entries inherit a folder's default list. It
    // may be refused where access lists are not supported, and then only this part of the test is
    // left out.
    const bool haveAcl = ::setxattr(s.path("S").c_str(), "system.posix_acl_default", &acl, sizeof acl, 0) == 0;

    TransferQueue queue;
    const TransferJobPtr job = runJob(queue, JobKind::copy, {s.path("S")}, s.path("dst"));
    EXPECT_EQ(job->state.load(), JobState::done) << errorsText(job);
    char value[64] = {};
    EXPECT_EQ(::getxattr(s.path("dst/S").c_str(), "user.tarvelo.tag", value, sizeof value), 3);
    EXPECT_STREQ(value, "top");
    // Clearing the buffer keeps it terminated and free of the earlier value.
    std::memset(value, 0, sizeof value);
    EXPECT_EQ(::getxattr(s.path("dst/S/sub").c_str(), "user.tarvelo.tag", value, sizeof value), 5);
    EXPECT_STREQ(value, "below");
    if (haveAcl) {
        EXPECT_EQ(::getxattr(s.path("dst/S").c_str(), "system.posix_acl_default", value, sizeof value),
                  ssize_t(sizeof acl));
        // A byte comparison works because the structure has no padding: 4 bytes of version and
        // three entries of 8 make 28, which also fits the 64-byte buffer.
        EXPECT_EQ(0, std::memcmp(value, &acl, sizeof acl));
    } else {
        std::cout << "default access lists not supported here: only user attributes checked" << std::endl;
    }
    EXPECT_EQ(readFile(s.path("dst/S/sub/f")), "f");
}

// Three ways for a link to reach the destination are covered: inside a folder, as a source of its
// own, and in place of an existing link.
TEST(SameTree, LinksKeepTheirTimes)
{
    Scratch s;
    makeDirs(s.path("S"));
    makeDirs(s.path("dst"));
    ::symlink("target in the tree", s.path("S/link").c_str());
    ::symlink("a link copied on its own", s.path("alone").c_str());
    ::symlink("the new one", s.path("replacing").c_str());
    ::symlink("the old one", s.path("dst/replacing").c_str());
    for (const char* link : {"S/link", "alone", "replacing"}) {
        const timespec times[2] = {{1'000'000'000, 5}, {1'100'000'000, 123}};
        // AT_SYMLINK_NOFOLLOW sets the times of the link itself. The targets do not exist, so
        // following them would fail.
        ASSERT_EQ(0, ::utimensat(AT_FDCWD, s.path(link).c_str(), times, AT_SYMLINK_NOFOLLOW));
    }
    TransferQueue queue;
    queue.resolveConflict = answering(ConflictChoice::replace);
    const TransferJobPtr job
        = runJob(queue, JobKind::copy, {s.path("S"), s.path("alone"), s.path("replacing")}, s.path("dst"));
    EXPECT_EQ(job->state.load(), JobState::done) << errorsText(job);
    for (const char* link : {"dst/S/link", "dst/alone", "dst/replacing"}) {
        const struct stat st = statusOf(s.path(link));
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << link;
        EXPECT_EQ(st.st_mtim.tv_sec, 1'100'000'000) << link;
        // The 123 nanoseconds catch a copy that keeps only whole seconds.
        EXPECT_EQ(st.st_mtim.tv_nsec, 123) << link;
    }
    std::string target;
    ASSERT_TRUE(FileOps::readlink(s.path("dst/replacing"), target));
    // The times alone could belong to a link with the wrong target, so this confirms that the old
    // link was really replaced.
    EXPECT_EQ(target, "the new one");
}
