#include "core/ItemDelete.h"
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

#include <algorithm>
#include <dirent.h>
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

// The names in a folder, sorted.
std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

uint64_t inodeOf(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? uint64_t(st.st_ino) : 0;
}

// Makes `path` a folder holding "in" and "sub/deep" with `text`, or a file with `text`.
void makeItem(const std::string& path, bool folder, const std::string& text)
{
    if (!folder) {
        put(path, text);
        return;
    }
    ::mkdir(path.c_str(), 0755);
    ::mkdir((path + "/sub").c_str(), 0755);
    put(path + "/in", text);
    put(path + "/sub/deep", text);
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

TEST(ItemDelete, APermanentDeleteRemovesTheListedItemsWholeAndLeavesNothingBehind)
{
    TempDir dir;
    makeItem(dir.file("tree"), true, "t");
    makeItem(dir.file("file"), false, "f");
    ::symlink("tree", dir.file("link").c_str());
    put(dir.file("kept"), "k");
    CancelToken cancel;
    ItemDelete::Progress progress;
    const QStringList lines = ItemDelete::run(
        dir.path(), {{"tree", inodeOf(dir.file("tree"))}, {"file", inodeOf(dir.file("file"))}, {"link", 0}}, true,
        cancel, progress);
    EXPECT_TRUE(lines.isEmpty()) << lines.join(u'\n').toStdString();
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"kept"});
    EXPECT_EQ(progress.items.load(), 3);
    EXPECT_EQ(progress.entries.load(), 6); // tree, in, sub, deep, file, link
}

TEST(ItemDelete, AnItemSwappedForAnotherAfterItsCheckIsLeftAndNamed)
{
    // Between the check against the listing and the removal, the listed item
    // is moved away and another one (a folder with files, or a file) is moved
    // in under its name: the one moved in stays whole, under its name.
    ScopedLanguage english(true);
    for (const bool folder : {true, false}) {
        SCOPED_TRACE(folder ? "folder" : "file");
        TempDir dir;
        makeItem(dir.file("x"), folder, "listed");
        makeItem(dir.file("other"), folder, "other");
        const uint64_t listed = inodeOf(dir.file("x"));
        int calls = 0;
        ScopedValue seam(TreeRemove::beforeRemove, [&](const std::string& path) {
            if (path == dir.file("x") && ++calls == 1) {
                ::rename(dir.file("x").c_str(), dir.file("moved").c_str());
                ::rename(dir.file("other").c_str(), dir.file("x").c_str());
            }
        });
        CancelToken cancel;
        ItemDelete::Progress progress;
        const QStringList lines = ItemDelete::run(dir.path(), {{"x", listed}}, true, cancel, progress);
        EXPECT_EQ(calls, 1);
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("x : Replaced by another item"))) << lines[0].toStdString();
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"moved", "x"}));
        EXPECT_EQ(read(dir.file(folder ? "x/in" : "x")), "other");
        if (folder) {
            EXPECT_EQ(read(dir.file("x/sub/deep")), "other");
        }
        EXPECT_EQ(progress.entries.load(), 0);
    }
}

TEST(ItemDelete, AFolderNotEmptiedKeepsItsNameAndTheFailureIsNamed)
{
    // Another volume mounted inside is never entered: the folder stays, under
    // its own name, and the line names the mount point.
    ScopedLanguage english(true);
    TempDir dir;
    makeItem(dir.file("f"), true, "f");
    TmpfsMount volume(dir.file("f/mounted"));
    if (!volume.mounted())
        GTEST_SKIP() << TmpfsMount::skipReason;
    put(dir.file("f/mounted/on-the-stick"), "s");
    CancelToken cancel;
    ItemDelete::Progress progress;
    const QStringList lines = ItemDelete::run(dir.path(), {{"f", inodeOf(dir.file("f"))}}, true, cancel, progress);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("f/mounted : Is a mount point of another volume")))
        << lines[0].toStdString();
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"f"});
    EXPECT_EQ(read(dir.file("f/mounted/on-the-stick")), "s");
}
