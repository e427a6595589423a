// Trees deeper than the descriptor limit, and folders swapped while a chain of
// descriptors leads through them.
#include "ArchiveFixture.h"
#include "core/Archives.h"
#include "core/DirWalk.h"
#include "core/FolderChain.h"
#include "core/Sys.h"
#include "support/DeepTree.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

constexpr int kLevels = 1100; // deeper than a soft limit of 1,024 descriptors allows one per level

// A file that cannot be opened gives an empty string, so the comparisons below fail on the content
// and nothing is thrown.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

TEST(DeepTree, AWalkReachesTheBottomUnderTheUsualDescriptorLimit)
{
    TempDir dir;
    const std::string deepest = makeDeepTree(dir.path(), kLevels, "bottom data");
    // The limit is set after the tree is built, so the walk runs under it and the building does
    // not.
    ScopedDescriptorLimit limit(1024);
    ASSERT_TRUE(limit.ok);
    int folders = 0;
    std::string bottom;
    std::vector<int> errors;
    DirWalk walk;
    // The tree holds one entry that is not a folder, so whatever reaches the else branch is the
    // file at the very bottom. The starting folder is not reported as an entry, which is why the
    // count below is exactly kLevels.
    walk.onEntry = [&](const DirWalk::Entry& e) {
        if (S_ISDIR(e.st.st_mode))
            ++folders;
        else
            bottom = e.path;
        return DirWalk::Action::Continue;
    };
    walk.onError = [&](const std::string&, int error) { errors.push_back(error); };
    EXPECT_TRUE(walk.walk(dir.path()));
    // The streamed message is evaluated only when the check fails, so errors.front() is not
    // reached with an empty vector.
    EXPECT_TRUE(errors.empty()) << errors.size() << " errors, the first " << std::strerror(errors.front());
    EXPECT_EQ(folders, kLevels);
    EXPECT_EQ(bottom, dir.file(deepest + "/bottom"));
}

TEST(DeepTree, AnExtractionWritesAMemberBelowMoreFoldersThanTheLimit)
{
    Scratch s;
    const std::string tar = s / "deep.tar";
    const std::string member = deepPath(kLevels) + "/bottom";
    writeArchive(tar, Kind::Pax, {file(member, "deep data"), file("top", "top data")});
    const std::string to = s / "T";
    ScopedDescriptorLimit limit(1024);
    ASSERT_TRUE(limit.ok);
    try {
        // One path comes back for each requested name, in the order of the request: all the nested
        // folders under d are reported as the single path to + "/d".
        EXPECT_EQ(Archives::extract(tar, {"d", "top"}, to), (std::vector<std::string>{to + "/d", to + "/top"}));
    } catch (const Archives::ExtractError& error) {
        ADD_FAILURE() << error.failures.front().reason.toStdString();
    }
    // The limit still holds here, but opening one long path by name takes a single descriptor
    // however many folders it passes.
    EXPECT_EQ(slurp(to + "/" + member), "deep data");
    EXPECT_EQ(slurp(to + "/top"), "top data");
}

TEST(DeepTree, AChainHoldsABoundedNumberOfDescriptorsAndClimbsBackThroughTheParents)
{
    TempDir dir;
    const std::string deepest = makeDeepTree(dir.path(), 200, "x");
    FolderChain chain(16);
    // The anchor is the length of the leading part of the path that the chain takes as its
    // starting folder. The levels after it are the ones opened step by step.
    const size_t anchor = dir.path().size();
    const int bottom = chain.open(dir.file(deepest), anchor);
    // The path is 200 folders deep and the chain may hold 16, so most levels must have been let go
    // on the way down.
    EXPECT_LE(chain.openCount(), 16u);
    struct stat st {};
    // Finding the file relative to the returned descriptor proves that it belongs to the deepest
    // folder and not to a level above it.
    EXPECT_EQ(0, ::fstatat(bottom, "bottom", &st, AT_SYMLINK_NOFOLLOW));
    // Up to a level whose descriptor was let go, then down a new branch there.
    const std::string middle = dir.file(deepPath(50));
    ASSERT_EQ(0, ::mkdir((middle + "/side").c_str(), 0755));
    const int side = chain.open(middle + "/side", anchor);
    // Inode numbers are compared because a descriptor carries no name. Both folders would lie in
    // the same temporary tree, so a wrong level would show as a different number.
    struct stat expected {}, got {};
    ASSERT_EQ(0, ::stat((middle + "/side").c_str(), &expected));
    ASSERT_EQ(0, ::fstat(side, &got));
    EXPECT_EQ(got.st_ino, expected.st_ino);
    EXPECT_LE(chain.openCount(), 16u);
}

TEST(DeepTree, AChainRefusesAFolderSwappedForALinkOrAnotherFolder)
{
    struct Case {
        const char* name;
        bool link; // else another real folder is renamed into place
    };
    for (const Case c : {Case{"link", true}, Case{"other folder", false}}) {
        TempDir dir;
        ASSERT_EQ(0, ::mkdir(dir.file("T").c_str(), 0755));
        ASSERT_EQ(0, ::mkdir(dir.file("T/sub").c_str(), 0755));
        ASSERT_EQ(0, ::mkdir(dir.file("victim").c_str(), 0755));
        FolderChain chain;
        const size_t anchor = dir.path().size();
        // Both opens go through the same chain object. In the second case a real folder takes the
        // place of sub, and that can only be noticed by comparing it with the one seen here, so
        // this knowledge must outlast close().
        chain.open(dir.file("T/sub"), anchor);
        chain.open(dir.file("T"), anchor);
        chain.close(); // the next open starts from the anchor again, by name
        // The folder is moved aside and not deleted, so it keeps its inode and the folder put in
        // its place is certain to be a different one.
        ASSERT_EQ(0, ::rename(dir.file("T/sub").c_str(), dir.file("T/away").c_str()));
        if (c.link)
            ASSERT_EQ(0, ::symlink(dir.file("victim").c_str(), dir.file("T/sub").c_str()));
        else
            ASSERT_EQ(0, ::rename(dir.file("victim").c_str(), dir.file("T/sub").c_str()));
        try {
            chain.open(dir.file("T/sub"), anchor);
            ADD_FAILURE() << c.name << ": the swapped folder was opened";
        } catch (const SysError& error) {
            EXPECT_TRUE(FolderChain::isReplaced(error)) << c.name << ": " << error.message.toStdString();
        }
    }
}

} // namespace

TEST(DescriptorLimit, TheSoftLimitIsRaisedToTheHardOne)
{
    rlimit before {};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &before));
    // With a hard limit of 1,024 or less, the soft limit set below could not be raised any further
    // and the test would prove nothing.
    if (before.rlim_max <= 1024)
        GTEST_SKIP() << "the hard limit leaves nothing to raise";
    ScopedDescriptorLimit limit(1024);
    ASSERT_TRUE(limit.ok);
    EXPECT_EQ(Sys::raiseDescriptorLimit(), uint64_t(before.rlim_max));
    rlimit now {};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &now));
    EXPECT_EQ(now.rlim_cur, before.rlim_max);
    EXPECT_EQ(now.rlim_max, before.rlim_max) << "the hard limit is left as it was";
}
