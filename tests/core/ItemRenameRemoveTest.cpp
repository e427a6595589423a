#include "core/ItemRename.h"
#include "core/TreeRemove.h"
#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void put(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

std::string read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

TEST(ItemRename, RenamesInItsOwnFolderAndNeverReplaces)
{
    TempDir dir;
    put(dir.file("a.txt"), "A");
    put(dir.file("b.txt"), "B");
    const ItemRename::Result taken = ItemRename::run(dir.file("a.txt"), "b.txt");
    EXPECT_EQ(taken.outcome, ItemRename::Outcome::exists);
    EXPECT_EQ(read(dir.file("a.txt")), "A");
    EXPECT_EQ(read(dir.file("b.txt")), "B");

    const ItemRename::Result done = ItemRename::run(dir.file("a.txt"), "c.txt");
    EXPECT_EQ(done.outcome, ItemRename::Outcome::renamed);
    EXPECT_EQ(done.path, dir.file("c.txt"));
    EXPECT_EQ(read(dir.file("c.txt")), "A");
    EXPECT_FALSE(exists(dir.file("a.txt")));
}

TEST(ItemRename, AnotherItemWithTheSameLowercaseNameIsNotTheItem)
{
    // On a volume that keeps case, "Notes" is another item: lowercased names
    // alone would take it for the item itself and replace it.
    TempDir dir;
    put(dir.file("notes"), "mine");
    put(dir.file("Notes"), "other");
    const ItemRename::Result result = ItemRename::run(dir.file("notes"), "Notes");
    EXPECT_EQ(result.outcome, ItemRename::Outcome::exists);
    EXPECT_EQ(read(dir.file("notes")), "mine");
    EXPECT_EQ(read(dir.file("Notes")), "other");
}

TEST(ItemRename, HardLinksUnderBothNamesKeepBothNames)
{
    // Same device and inode: a plain rename(2) would report success and do
    // nothing; the case-only path must not lose either name.
    TempDir dir;
    put(dir.file("report"), "data");
    ASSERT_EQ(::link(dir.file("report").c_str(), dir.file("REPORT").c_str()), 0);
    EXPECT_EQ(ItemRename::run(dir.file("report"), "REPORT").outcome, ItemRename::Outcome::exists);
    EXPECT_TRUE(exists(dir.file("report")));
    EXPECT_TRUE(exists(dir.file("REPORT")));

    ASSERT_EQ(::link(dir.file("report").c_str(), dir.file("other").c_str()), 0);
    EXPECT_EQ(ItemRename::run(dir.file("report"), "other").outcome, ItemRename::Outcome::exists);
    EXPECT_TRUE(exists(dir.file("report")));
}

TEST(ItemRename, CaseOnlyChangeWhenFreeAndFailuresCarryTheErrno)
{
    TempDir dir;
    put(dir.file("notes"), "x");
    EXPECT_EQ(ItemRename::run(dir.file("notes"), "Notes").outcome, ItemRename::Outcome::renamed);
    EXPECT_TRUE(exists(dir.file("Notes")));

    const ItemRename::Result missing = ItemRename::run(dir.file("gone"), "here");
    EXPECT_EQ(missing.outcome, ItemRename::Outcome::failed);
    EXPECT_EQ(missing.error, ENOENT);
    EXPECT_TRUE(ItemRename::sameIgnoringCase("Notes", "nOTES"));
    EXPECT_FALSE(ItemRename::sameIgnoringCase("Notes", "Note"));
}

TEST(TreeRemove, RemovesATreeAndNeverFollowsLinks)
{
    TempDir dir;
    const std::string outside = dir.file("outside");
    ::mkdir(outside.c_str(), 0755);
    put(outside + "/keep.txt", "keep");
    const std::string tree = dir.file("tree");
    ::mkdir(tree.c_str(), 0755);
    ::mkdir((tree + "/sub").c_str(), 0755);
    ::mkdir((tree + "/sub/deeper").c_str(), 0755);
    put(tree + "/a", "1");
    put(tree + "/sub/deeper/b", "2");
    ASSERT_EQ(::symlink(outside.c_str(), (tree + "/link-to-folder").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/keep.txt").c_str(), (tree + "/sub/link-to-file").c_str()), 0);

    const TreeRemove::Result result = TreeRemove::run(tree);
    EXPECT_EQ(result.error, 0) << result.failedAt;
    EXPECT_FALSE(exists(tree));
    EXPECT_EQ(read(outside + "/keep.txt"), "keep");
}

TEST(TreeRemove, ALinkToAFolderIsRemovedAsALinkAndFailuresAreReported)
{
    TempDir dir;
    const std::string target = dir.file("target");
    ::mkdir(target.c_str(), 0755);
    put(target + "/x", "x");
    ASSERT_EQ(::symlink(target.c_str(), dir.file("link").c_str()), 0);
    EXPECT_EQ(TreeRemove::run(dir.file("link")).error, 0);
    EXPECT_FALSE(exists(dir.file("link")));
    EXPECT_TRUE(exists(target + "/x"));

    const TreeRemove::Result missing = TreeRemove::run(dir.file("missing"));
    EXPECT_EQ(missing.error, ENOENT);
    EXPECT_EQ(missing.failedAt, dir.file("missing"));
}
