#include "core/ItemDelete.h"
#include "core/ItemRename.h"
#include "core/Sys.h"
#include "core/TreeRemove.h"
#include "platform/Trash.h"
#include "support/DeepTree.h"
#include "support/ScopedState.h"
#include "support/TempDir.h"
#include "support/TestLanguage.h"
#include "support/TmpfsMount.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <atomic>
#include <csignal>
#include <functional>
#include <iostream>
#include <cstring>
#include <memory>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// The private name an item `name` takes while it is deleted, as a pattern.
QString asidePattern(const std::string& name)
{
    return QString::fromUtf8(ItemDelete::kAsidePrefix) + QStringLiteral("[0-9A-F]{8}-")
           + QRegularExpression::escape(QString::fromStdString(name));
}

// A small ext4 image mounted through a loop device for one scope, full: no data
// block is free, and no folder block of `folder` has room for one more name,
// so any longer name there needs a block it cannot get. `rm` still works.
class FullVolume {
public:
    explicit FullVolume(const TempDir& dir) : at_(dir.file("volume"))
    {
        const std::string image = dir.file("volume.img");
        ::mkdir(at_.c_str(), 0755);
        if (::geteuid() != 0) {
            skip_ = "mounting a loop device needs root (CI runs as root)";
            return;
        }
        // No reserved blocks (root would use them), no journal (room on a
        // small image), no hashed folders (a name goes wherever it fits).
        const std::string make = "truncate -s 2M '" + image + "' && mkfs.ext4 -q -F -m 0 -b 1024 -N 256 "
                                 "-O ^has_journal,^dir_index '" + image + "' >/dev/null 2>&1 && mount -o loop '"
                                 + image + "' '" + at_ + "' 2>/dev/null";
        if (std::system(make.c_str()) != 0) {
            skip_ = "no loop device, mkfs.ext4 or ext4 here to make a full volume";
            return;
        }
        mounted_ = true;
    }
    ~FullVolume()
    {
        if (mounted_)
            ::umount2(at_.c_str(), MNT_DETACH);
    }
    FullVolume(const FullVolume&) = delete;
    FullVolume& operator=(const FullVolume&) = delete;

    const std::string& skipReason() const { return skip_; }
    std::string path() const { return at_; }

    // Fills the data blocks, then every folder block of `folder` with names
    // of falling length until not even a short one fits.
    void fill(const std::string& folder) const
    {
        const int data = ::open((at_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        const std::string block(1024, 'f');
        while (data >= 0 && ::write(data, block.data(), block.size()) > 0) {
        }
        if (data >= 0)
            ::close(data);
        for (const size_t length : {200u, 100u, 50u, 20u, 8u, 4u, 2u}) {
            for (int i = 0;; ++i) {
                const std::string number = std::to_string(i);
                if (number.size() + 1 > length)
                    break;
                const std::string name = std::string(length - number.size() - 1, 'z') + "-" + number;
                const int fd = ::open((folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                if (fd < 0)
                    break;
                ::close(fd);
            }
        }
    }

private:
    std::string at_;
    std::string skip_;
    bool mounted_ = false;
};

// An overlay whose lower layer holds the items, without redirect_dir (as in
// containers and live sessions): a folder of the lower layer cannot be renamed
// (EXDEV), while rm -rf removes it (whiteouts in the upper layer).
class LowerLayer {
public:
    explicit LowerLayer(const TempDir& dir) : base_(dir.file("layers"))
    {
        if (!base_.mounted()) {
            skip_ = TmpfsMount::skipReason;
            return;
        }
        for (const char* name : {"/lower", "/upper", "/work", "/merged"})
            ::mkdir((dir.file("layers") + name).c_str(), 0755);
        lower_ = dir.file("layers/lower");
        merged_ = dir.file("layers/merged");
    }
    ~LowerLayer()
    {
        if (mounted_)
            ::umount2(merged_.c_str(), MNT_DETACH);
    }
    LowerLayer(const LowerLayer&) = delete;
    LowerLayer& operator=(const LowerLayer&) = delete;

    // Mounts it, once the lower layer holds what it should.
    bool mount()
    {
        if (!skip_.empty())
            return false;
        const std::string top = Sys::parent(lower_);
        const std::string options = "lowerdir=" + lower_ + ",upperdir=" + top + "/upper,workdir=" + top
                                    + "/work,redirect_dir=off";
        mounted_ = ::mount("overlay", merged_.c_str(), "overlay", 0, options.c_str()) == 0;
        if (!mounted_)
            skip_ = "no overlay file system here (" + std::string(std::strerror(errno)) + ")";
        return mounted_;
    }
    const std::string& skipReason() const { return skip_; }
    const std::string& lower() const { return lower_; }
    const std::string& merged() const { return merged_; }

private:
    TmpfsMount base_;
    std::string lower_;
    std::string merged_;
    std::string skip_;
    bool mounted_ = false;
};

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

TEST(ItemRename, ACaseOnlyChangeNeverHidesTheItemAndSaysWhereItIs)
{
    // Hard links under both spellings take the path of a volume that ignores
    // case (the entry under the new spelling is the item itself) on any
    // volume; there the second step finds the other link and goes back. Cut
    // between the two steps by a kill, or with its old name taken meanwhile,
    // the item is under a visible name carrying its own, and the result names it.
    const QRegularExpression temporary(
        QRegularExpression::anchoredPattern(QString::fromUtf8(ItemRename::kTemporaryPrefix) + "[0-9A-F]{8}-report"));
    {
        SCOPED_TRACE("killed between the two steps");
        TempDir dir;
        put(dir.file("report"), "data");
        ASSERT_EQ(::link(dir.file("report").c_str(), dir.file("REPORT").c_str()), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ItemRename::betweenSteps = [](const std::string&) { ::kill(::getpid(), SIGKILL); };
            ItemRename::run(dir.file("report"), "REPORT");
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        const std::vector<std::string> names = namesIn(dir.path());
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(names[0], "REPORT");
        EXPECT_TRUE(temporary.match(QString::fromStdString(names[1])).hasMatch()) << names[1];
        EXPECT_EQ(read(dir.file(names[1])), "data");
    }
    {
        SCOPED_TRACE("old name taken meanwhile");
        TempDir dir;
        put(dir.file("report"), "data");
        ASSERT_EQ(::link(dir.file("report").c_str(), dir.file("REPORT").c_str()), 0);
        std::string between;
        ScopedValue seam(ItemRename::betweenSteps, std::function<void(const std::string&)>([&](const std::string& path) {
                             between = path;
                             put(dir.file("report"), "taken");
                         }));
        const ItemRename::Result result = ItemRename::run(dir.file("report"), "REPORT");
        EXPECT_EQ(result.outcome, ItemRename::Outcome::exists);
        ASSERT_FALSE(between.empty());
        EXPECT_EQ(result.leftAt, between);
        EXPECT_EQ(result.putBackError, EEXIST);
        EXPECT_TRUE(temporary.match(QString::fromStdString(Sys::lastComponent(result.leftAt))).hasMatch())
            << result.leftAt;
        EXPECT_EQ(read(result.leftAt), "data");
        EXPECT_EQ(read(dir.file("report")), "taken");
        EXPECT_EQ(namesIn(dir.path()).size(), 3u);
    }
    {
        SCOPED_TRACE("put back");
        TempDir dir;
        put(dir.file("report"), "data");
        ASSERT_EQ(::link(dir.file("report").c_str(), dir.file("REPORT").c_str()), 0);
        const ItemRename::Result result = ItemRename::run(dir.file("report"), "REPORT");
        EXPECT_EQ(result.outcome, ItemRename::Outcome::exists);
        EXPECT_TRUE(result.leftAt.empty()) << result.leftAt;
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"REPORT", "report"}));
    }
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

TEST(ItemDelete, AnItemThatCannotTakeItsPrivateNameIsDeletedUnderItsOwnAsRmDeletesIt)
{
    // A full volume has no room for the longer private name (ENOSPC); an
    // overlay's lower layer refuses to rename a folder (EXDEV). rm deletes
    // both items there, and so does the delete.
    ScopedLanguage english(true);
    std::string skipped;
    for (const bool overlay : {false, true}) {
        SCOPED_TRACE(overlay ? "lower layer of an overlay" : "full ext4 volume");
        TempDir dir;
        std::unique_ptr<FullVolume> full;
        std::unique_ptr<LowerLayer> layers;
        std::string folder;
        if (!overlay) {
            full = std::make_unique<FullVolume>(dir);
            if (!full->skipReason().empty()) {
                skipped += full->skipReason() + "; ";
                continue;
            }
            folder = full->path() + "/d";
            ::mkdir(folder.c_str(), 0755);
            makeItem(folder + "/thesis-final.odt", false, "t");
            makeItem(folder + "/tree", true, "t");
            full->fill(folder);
        } else {
            layers = std::make_unique<LowerLayer>(dir);
            makeItem(layers->lower() + "/thesis-final.odt", false, "t");
            makeItem(layers->lower() + "/tree", true, "t");
            if (!layers->mount()) {
                skipped += layers->skipReason() + "; ";
                continue;
            }
            folder = layers->merged();
        }
        // The volume is as described: the folder cannot take a longer name.
        const std::string longer = folder + "/" + ItemDelete::kAsidePrefix + "00000000-tree";
        ASSERT_NE(::rename((folder + "/tree").c_str(), longer.c_str()), 0);
        ASSERT_EQ(errno, overlay ? EXDEV : ENOSPC);

        std::vector<std::string> left = namesIn(folder);
        std::erase(left, "thesis-final.odt");
        std::erase(left, "tree");
        CancelToken cancel;
        ItemDelete::Progress progress;
        const QStringList lines = ItemDelete::run(
            folder, {{"thesis-final.odt", inodeOf(folder + "/thesis-final.odt")}, {"tree", inodeOf(folder + "/tree")}},
            true, cancel, progress);
        EXPECT_TRUE(lines.isEmpty()) << lines.join(u'\n').toStdString();
        EXPECT_EQ(namesIn(folder), left);
        EXPECT_EQ(progress.entries.load(), 5); // the file, tree, in, sub, deep
        if (overlay) {
            EXPECT_EQ(read(layers->lower() + "/tree/sub/deep"), "t") << "the lower layer is left as rm leaves it";
        }
    }
    if (std::count(skipped.begin(), skipped.end(), ';') == 2)
        GTEST_SKIP() << skipped;
    if (!skipped.empty())
        std::cout << "partly skipped: " << skipped << '\n';
}

TEST(ItemDelete, OnlyARemainderThisProgramMadeIsTakenForOne)
{
    // An item the user named like a remainder keeps its whole name in its
    // private name, so that a kill leaves its name readable; a remainder of
    // an earlier delete cut short carries its item's name once, not twice.
    TempDir dir;
    makeItem(dir.file("x"), true, "x");
    // The earlier delete is cut at once: the item stays under its private name.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ItemDelete::asideTaken = [](const std::string&) { ::kill(::getpid(), SIGKILL); };
        CancelToken cancel;
        ItemDelete::Progress progress;
        ItemDelete::run(dir.path(), {{"x", inodeOf(dir.file("x"))}}, true, cancel, progress);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::vector<std::string> cut = namesIn(dir.path());
    ASSERT_EQ(cut.size(), 1u);
    const std::string remainder = cut[0];
    ASSERT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(asidePattern("x")))
                    .match(QString::fromStdString(remainder))
                    .hasMatch())
        << remainder;

    // The same name on another item (a copy of the remainder), the same tag
    // carrying another name, and a name of that shape the user chose.
    ::mkdir(dir.file("copies").c_str(), 0755);
    put(dir.file("copies/" + remainder), "copy");
    const std::string sameTag = remainder.substr(0, remainder.size() - 1) + "y";
    const std::string userNamed = std::string(ItemDelete::kAsidePrefix) + "12345678-mine";
    put(dir.file(sameTag), "u");
    put(dir.file(userNamed), "u");
    struct Case {
        std::string folder;
        std::string name;
        std::string carried; // what its private name must carry
    };
    const Case cases[] = {
        {dir.path(), remainder, "x"},
        {dir.file("copies"), remainder, remainder},
        {dir.path(), sameTag, sameTag},
        {dir.path(), userNamed, userNamed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string aside;
        ScopedValue taken(ItemDelete::asideTaken, std::function<void(const std::string&)>([&](const std::string& path) {
                              aside = Sys::lastComponent(path);
                          }));
        CancelToken cancel;
        ItemDelete::Progress progress;
        const std::string path = c.folder + "/" + c.name;
        const QStringList lines = ItemDelete::run(c.folder, {{c.name, inodeOf(path)}}, true, cancel, progress);
        EXPECT_TRUE(lines.isEmpty()) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(asidePattern(c.carried)))
                        .match(QString::fromStdString(aside))
                        .hasMatch())
            << aside;
        EXPECT_FALSE(exists(path));
    }
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"copies"});
    EXPECT_TRUE(namesIn(dir.file("copies")).empty());
}

// A permanent delete or a move to the Trash cut part way (a kill, a stop, a
// name taken meanwhile): nothing of the item is left under a hidden name, and
// what is left where the user did not expect it is named.
TEST(ItemDeleteCut, APermanentDeleteKilledAtAnyStepLeavesNothingUnderAHiddenName)
{
    // A folder, a file, a folder whose name fills a whole file name (its
    // private name is shortened to fit) and a folder the user named like a
    // remainder of an earlier cut delete (its private name carries that whole
    // name: it is not one). The child is killed at each step the
    // seams see: before an item is taken aside, once it is, before each entry
    // inside is removed and before the emptied folder goes.
    const std::string longName = std::string(249, 'L') + "\xc3\xa9.end";
    ASSERT_EQ(longName.size(), 255u);
    const std::string remainder = std::string(ItemDelete::kAsidePrefix) + "0123ABCD-again";
    const std::vector<std::string> names{"tree", "file", longName, remainder};
    const std::vector<std::string> carriedNames{"tree", "file", longName, remainder};
    for (int killAt = 1;; ++killAt) {
        SCOPED_TRACE("killed at step " + std::to_string(killAt));
        TempDir dir;
        makeItem(dir.file("tree"), true, "t");
        put(dir.file("file"), "f");
        makeItem(dir.file(longName), true, "l");
        makeItem(dir.file(remainder), true, "r");
        put(dir.file("kept"), "k");
        std::vector<ItemDelete::Item> items;
        for (const std::string& name : names)
            items.push_back({name, inodeOf(dir.file(name))});
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int steps = 0;
            const auto step = [&](const std::string&) {
                if (++steps == killAt)
                    ::kill(::getpid(), SIGKILL);
            };
            TreeRemove::beforeRemove = step;
            ItemDelete::asideTaken = step;
            CancelToken cancel;
            ItemDelete::Progress progress;
            ::_exit(ItemDelete::run(dir.path(), items, true, cancel, progress).isEmpty() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const bool finished = WIFEXITED(status);
        if (finished)
            ASSERT_EQ(WEXITSTATUS(status), 0);
        else
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        // Every name left is "kept", an item's own name, or its private name,
        // visible and carrying as much of the item's name as fits.
        int aside = 0;
        const QRegularExpression privateName(QStringLiteral("^%1[0-9A-F]{8}-(.+)$").arg(ItemDelete::kAsidePrefix),
                                             QRegularExpression::DotMatchesEverythingOption);
        for (const std::string& name : namesIn(dir.path())) {
            EXPECT_NE(name[0], '.') << name;
            if (name == "kept" || std::find(names.begin(), names.end(), name) != names.end())
                continue;
            ++aside;
            const QRegularExpressionMatch match = privateName.match(QString::fromUtf8(name));
            ASSERT_TRUE(match.hasMatch()) << name;
            const std::string carried = match.captured(1).toStdString();
            EXPECT_TRUE(std::any_of(carriedNames.begin(), carriedNames.end(), [&](const std::string& item) {
                return item == carried || (item.starts_with(carried) && name.size() >= 254);
            })) << name;
        }
        EXPECT_LE(aside, 1);
        EXPECT_EQ(read(dir.file("kept")), "k");
        if (finished) {
            EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"kept"});
            EXPECT_GT(killAt, 12); // every step was tried before
            break;
        }
    }
}

TEST(ItemDeleteCut, WhatCouldNotBePutBackIsNamedWhereItIs)
{
    // Each case takes the item's name while the item is aside (a stop, a
    // replaced item, a folder not emptied) or in the Trash (a replaced item):
    // the line names where it is now, and it is there.
    ScopedLanguage english(true);
    struct Case {
        const char* label;
        bool permanent;
        // Acts at TreeRemove's or the Trash's seam on `path`.
        std::function<void(const TempDir&, CancelToken&, const std::string& path)> atSeam;
        const char* line; // a pattern; ASIDE stands for the private name
        const char* leftAt; // where the item found under "x" is now, relative to the folder; null: aside
        const char* kept;   // a file left in it, below it
        const char* text;   // and what it holds
    };
    // Before the item is taken aside, or moved to the Trash, another takes its place.
    const auto swapAtItem = [](const TempDir& dir, CancelToken&, const std::string& path) {
        if (path != dir.file("x"))
            return;
        ::rename(dir.file("x").c_str(), dir.file("moved").c_str());
        ::rename(dir.file("other").c_str(), dir.file("x").c_str());
    };
    const Case cases[] = {
        {"stop", true,
         [](const TempDir& dir, CancelToken& cancel, const std::string& path) {
             if (path == dir.file("x")) // stops before the first entry inside
                 cancel.cancel();
         },
         "x : Deletion stopped; x could not be put back under its name \\(File exists\\): it is now named ASIDE",
         nullptr, "sub/deep", "listed"},
        {"replaced", true, swapAtItem,
         "x : Replaced by another item since it was listed, which could not be put back under the name \\(File "
         "exists\\): it is now named ASIDE",
         nullptr, "in", "other"},
        {"replaced once emptied", true,
         [calls = 0](const TempDir& dir, CancelToken&, const std::string& path) mutable {
             // Before the emptied folder goes, another one is moved onto its private name.
             if (path != dir.file("x") || ++calls != 2)
                 return;
             for (const std::string& name : namesIn(dir.path()))
                 if (name.starts_with(ItemDelete::kAsidePrefix))
                     ::rename(dir.file("other").c_str(), dir.file(name).c_str());
         },
         "x : Replaced by another item since it was listed, which could not be put back under the name \\(File "
         "exists\\): it is now named ASIDE",
         nullptr, "in", "other"},
        {"not emptied", true, nullptr,
         "x/mounted : Is a mount point of another volume: nothing on it was deleted; x could not be put back under its "
         "name \\(File exists\\): it is now named ASIDE",
         nullptr, "mounted/on-the-stick", "s"},
        {"trash", false, swapAtItem,
         "x : Replaced by another item since it was listed, which went to the Trash and could not be put back \\(File "
         "exists\\): it is in the Trash as TRASH/files/x",
         "data/Trash/files/x", "in", "other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        ScopedEnv data("XDG_DATA_HOME", dir.file("data"));
        makeItem(dir.file("x"), true, "listed");
        makeItem(dir.file("other"), true, "other");
        std::unique_ptr<TmpfsMount> volume;
        if (!c.atSeam) {
            volume = std::make_unique<TmpfsMount>(dir.file("x/mounted"));
            if (!volume->mounted()) {
                std::cout << "skipped: " << TmpfsMount::skipReason << '\n';
                continue;
            }
            put(dir.file("x/mounted/on-the-stick"), "s");
        }
        CancelToken cancel;
        std::string aside;
        const auto seam = [&](const std::string& path) {
            if (c.atSeam)
                c.atSeam(dir, cancel, path);
        };
        // Once the item is aside, or in the Trash, its name is taken.
        const auto takeName = [&](const std::string& path) {
            aside = path.substr(path.rfind('/') + 1);
            put(dir.file("x"), "taken");
        };
        ScopedValue removing(TreeRemove::beforeRemove, std::function<void(const std::string&)>(seam));
        ScopedValue trashing(Platform::Trash::beforeRename, std::function<void(const std::string&)>(seam));
        ScopedValue taken(ItemDelete::asideTaken, std::function<void(const std::string&)>(takeName));
        ScopedValue trashed(Platform::Trash::afterRename, std::function<void(const std::string&)>(takeName));
        // The mount goes aside with its folder: it is let go from there.
        const auto unmount = qScopeGuard([&] {
            if (volume)
                ::umount2(dir.file(aside + "/mounted").c_str(), MNT_DETACH);
        });
        ItemDelete::Progress progress;
        const QStringList lines = ItemDelete::run(dir.path(), {{"x", inodeOf(dir.file("x"))}}, c.permanent, cancel, progress);
        EXPECT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
        if (lines.size() != 1)
            continue;
        const std::string leftAt = c.leftAt ? c.leftAt : aside;
        QString pattern = QString::fromUtf8(c.line);
        pattern.replace(QStringLiteral("ASIDE"), QRegularExpression::escape(QString::fromStdString(aside)))
            .replace(QStringLiteral("TRASH"), QRegularExpression::escape(QString::fromStdString(dir.file("data/Trash"))));
        EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(lines[0]).hasMatch())
            << lines[0].toStdString();
        if (c.permanent) {
            EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(asidePattern("x")))
                            .match(QString::fromStdString(aside))
                            .hasMatch())
                << aside;
        }
        // What the line names is there, with what it held; "x" is the one
        // that took the name, and nothing is under a hidden name.
        EXPECT_EQ(read(dir.file(leftAt + "/" + c.kept)), c.text);
        EXPECT_EQ(read(dir.file("x")), "taken");
        for (const std::string& name : namesIn(dir.path()))
            EXPECT_NE(name[0], '.') << name;
    }
}
