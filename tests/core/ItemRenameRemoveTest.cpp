#include "core/ItemRename.h"
#include "core/TreeRemove.h"
#include "support/DeepTree.h"
#include "support/ScopedState.h"
#include "support/TempDir.h"
#include "support/TestLanguage.h"
#include "support/TmpfsMount.h"

#include <atomic>
#include <cstring>
#include <memory>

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

TEST(TreeRemove, NeverEntersAnotherVolumeMountedInTheTree)
{
    struct Case {
        const char* label;
        bool bind; // a bind mount of a folder of the same file system, as inside a chroot
    };
    for (const Case& c : {Case{"tmpfs", false}, Case{"bind mount", true}}) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string tree = dir.file("tree");
        ::mkdir(tree.c_str(), 0755);
        put(tree + "/a", "1");
        const std::string point = tree + "/volume";
        std::unique_ptr<TmpfsMount> stick;
        std::unique_ptr<BindMount> bound;
        if (c.bind) {
            ::mkdir(dir.file("shared").c_str(), 0755);
            put(dir.file("shared/f"), "on the volume");
            bound = std::make_unique<BindMount>(dir.file("shared"), point);
            if (!bound->mounted())
                GTEST_SKIP() << TmpfsMount::skipReason;
        } else {
            stick = std::make_unique<TmpfsMount>(point);
            if (!stick->mounted())
                GTEST_SKIP() << TmpfsMount::skipReason;
            put(point + "/f", "on the volume");
        }
        // The mount point itself, then the folder that holds it.
        for (const std::string& target : {point, tree}) {
            const TreeRemove::Result result = TreeRemove::run(target);
            EXPECT_TRUE(result.otherVolume) << target;
            EXPECT_EQ(result.failedAt, point);
            EXPECT_FALSE(result.ok());
            EXPECT_EQ(read(point + "/f"), "on the volume") << "nothing on the volume is touched";
        }
        EXPECT_FALSE(exists(tree + "/a")) << "the rest of the tree goes";
        ScopedLanguage english(true);
        EXPECT_TRUE(TreeRemove::run(point).failure().message.contains(QStringLiteral("mount point")));
    }
}

TEST(TreeRemove, RemovesTreesDeeperThanTheDescriptorLimit)
{
    for (const int levels : {1100, 2500}) {
        TempDir dir;
        makeDeepTree(dir.path(), levels, "bottom");
        ScopedDescriptorLimit limit(1024);
        ASSERT_TRUE(limit.ok);
        std::atomic<int64_t> removed{0};
        const TreeRemove::Result result = TreeRemove::run(dir.file("d"), {nullptr, &removed});
        EXPECT_TRUE(result.ok()) << levels << ": " << result.failedAt.size() << " bytes deep, "
                                 << std::strerror(result.error);
        EXPECT_FALSE(exists(dir.file("d")));
        EXPECT_EQ(removed.load(), levels + 1);
    }
}

TEST(TreeRemove, ACancelledRemovalStopsBeforeTheNextEntry)
{
    TempDir dir;
    const std::string tree = dir.file("big");
    ::mkdir(tree.c_str(), 0755);
    ::mkdir((tree + "/sub").c_str(), 0755);
    for (int i = 0; i < 200; ++i) {
        put(tree + "/f" + std::to_string(i), "x");
        put(tree + "/sub/g" + std::to_string(i), "x");
    }
    CancelToken cancel;
    std::atomic<int64_t> removed{0};
    int calls = 0;
    ScopedValue seam(TreeRemove::beforeRemove, [&](const std::string& path) {
        if (path.starts_with(tree + "/") && ++calls == 10)
            cancel.cancel();
    });
    const TreeRemove::Result result = TreeRemove::run(tree, {&cancel, &removed});
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.error, 0);
    EXPECT_EQ(calls, 10);
    EXPECT_EQ(removed.load(), 10);
    EXPECT_TRUE(exists(tree));
}
