/*
 * Moves real files and folders into trash folders and checks where each lands, what its
 * information file records and what stays behind after a refusal. The fixture points XDG_DATA_HOME
 * at a scratch folder, which gives a test its own home trash; some tests repeat their checks on
 * /dev/shm or a mounted volume when one can be had. Races are played out through the hooks
 * beforeRename and trashChecked, which swap a folder or an item between a check and the step that
 * relies on it. Entries bound for a shared trash are noted before the move and removed when the
 * test ends.
 */
#include "platform/DesktopServices.h"
#include "platform/Trash.h"
#include "platform/TrashFolder.h"
#include "support/BindfsMount.h"
#include "support/ScopedState.h"
#include "support/TempDir.h"
#include "support/TmpfsMount.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A file that cannot be opened reads as "". The tests only write texts that are not empty, so
// comparing with the expected text also shows that the file is there.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

bool exists(const std::string& path)
{
    // lstat looks at the name itself, so a link counts as existing even when its target is gone.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The Path= value of an information file, percent-decoded; "?" plus the file
// when the value holds anything but printable ASCII (it must be encoded).
std::string recordedPath(const std::string& infoFile)
{
    const std::string text = readFile(infoFile);
    const std::string key = "\nPath=";
    if (text.rfind("[Trash Info]", 0) != 0 || text.find(key) == std::string::npos)
        return "?" + text;
    // For "[Trash Info]\nPath=/a%20b\n" the key is found at 12, so `from` is 18; the next newline
    // is at 24 and the value is the 6 bytes "/a%20b", decoded to "/a b". Without a closing
    // newline, find gives npos and substr takes the rest of the text.
    const size_t from = text.find(key) + key.size();
    const std::string value = text.substr(from, text.find('\n', from) - from);
    for (unsigned char c : value)
        if (c < 0x21 || c > 0x7e)
            return "?" + text;
    const QByteArray decoded = QByteArray::fromPercentEncoding(QByteArray::fromStdString(value));
    return decoded.toStdString();
}

// Trashed entries a test put in a trash it does not own, removed at the end.
struct TrashLeftovers {
    // Filled before the moves, so a test that stops at a failed ASSERT still cleans up after
    // itself. Paths that were never made do no harm.
    std::vector<std::string> paths;
    ~TrashLeftovers()
    {
        // Failures go here instead of being thrown: an exception that leaves a destructor would
        // end the whole test program.
        std::error_code ignored;
        for (const std::string& path : paths)
            std::filesystem::remove_all(path, ignored);
    }
};

// A scratch folder on /dev/shm when that is another volume than the test's
// scratch folders and can be written.
std::unique_ptr<ScratchDir> otherVolume(const std::string& here)
{
    struct stat shm {};
    struct stat local {};
    // The device numbers are compared only after both stat calls have succeeded. The same device
    // would mean the same volume, on which nothing new would be tried, so the caller gets null and
    // does without.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(here.c_str(), &local) != 0 || shm.st_dev == local.st_dev
        || ::access("/dev/shm", W_OK) != 0)
        return nullptr;
    auto dir = std::make_unique<ScratchDir>(QStringLiteral("/dev/shm/tarvelo-trash-XXXXXX"));
    if (!dir->isValid())
        return nullptr;
    return dir;
}

// The trash /dev/shm items go to, by the shared-trash rule.
std::string shmTrash()
{
    const std::string uid = std::to_string(::getuid());
    // lstat, so that a link named ".Trash" is not taken for the shared folder. For uid 1000 the
    // answer is "/dev/shm/.Trash/1000" with a sticky shared folder and "/dev/shm/.Trash-1000"
    // without. This repeats the rule that TrashFolder::ofVolume is tested for, so the two must
    // change together.
    struct stat shared {};
    if (::lstat("/dev/shm/.Trash", &shared) == 0 && S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX))
        return "/dev/shm/.Trash/" + uid;
    return "/dev/shm/.Trash-" + uid;
}

// Makes a folder refuse to let its items move out: immutable for root (whom
// permissions do not stop), read-only otherwise. `error` is what a move gets.
class LockedFolder {
public:
    explicit LockedFolder(std::string path) : path_(std::move(path))
    {
        if (::geteuid() != 0) {
            // Moving an item out changes the folder's own entries, which needs write permission on
            // the folder, not on the item.
            locked_ = ::chmod(path_.c_str(), 0555) == 0;
            error = EACCES;
            return;
        }
        error = EPERM;
        // Fails where the file system has no such flag or the process may not set it. The folder
        // is then not locked, and the test must ask locked() before it expects a refusal.
        locked_ = setImmutable(true);
    }
    ~LockedFolder()
    {
        // Undoes only a lock that was really set. The lock has to go before the scratch folder is
        // cleaned up, since its contents could not be removed while it holds.
        if (!locked_)
            return;
        if (::geteuid() != 0)
            ::chmod(path_.c_str(), 0755);
        else
            setImmutable(false);
    }
    bool locked() const { return locked_; }
    int error = 0;

private:
    bool setImmutable(bool on)
    {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        // The flags are read first and one bit is changed, so the folder's other flags survive
        // both locking and unlocking.
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        // Not tried when the read failed: `flags` would then hold none of the folder's real flags,
        // and writing it would clear them.
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }
    std::string path_;
    bool locked_ = false;
};

class TrashTest : public ::testing::Test {
protected:
    // One volume a table runs on: where items are made, the trash they must
    // reach, and the folder their recorded path is relative to ("" = absolute).
    struct Volume {
        const char* label;
        std::string folder;
        std::string trash;
        std::string topdir;
    };
    // The home volume comes first and is always there; /dev/shm follows only when it is usable, so
    // callers must check the size before they touch list[1]. The /dev/shm scratch folder is kept
    // in shm_, because the list holds only its path and the folder must last as long as the
    // fixture.
    std::vector<Volume> volumes()
    {
        std::vector<Volume> list{{"home", tmp.file("items"), tmp.file("data/Trash"), ""}};
        ::mkdir(list[0].folder.c_str(), 0755);
        shm_ = otherVolume(tmp.path());
        if (shm_)
            list.push_back({"/dev/shm", QFile::encodeName(shm_->path()).toStdString(), shmTrash(), "/dev/shm"});
        return list;
    }
    std::string recordedFor(const Volume& volume, const std::string& path) const
    {
        // The 1 more drops the slash after the top folder: with "/dev/shm" (8 bytes),
        // "/dev/shm/t/a/x" is cut at 9 and becomes "t/a/x".
        return volume.topdir.empty() ? path : path.substr(volume.topdir.size() + 1);
    }

    TempDir tmp;
    // The home trash in the scratch folder.
    ScopedEnv data_{"XDG_DATA_HOME", tmp.file("data")};
    std::unique_ptr<ScratchDir> shm_;
    // Declared last, so destroyed first: the entries in the trash are removed while the scratch
    // folders and XDG_DATA_HOME are still in place.
    TrashLeftovers leftovers;
};

TEST_F(TrashTest, ItemsReachTheirVolumesTrashByTheirBytesAndAClashGetsANewName)
{
    struct Case {
        const char* name;
        const char* clashName; // the second item of that name in the trash
    };
    // The names cover two-byte UTF-8, a lone byte that is not UTF-8, and a percent sign with a
    // newline, which would garble the information file if written as they are. The number goes
    // before an extension, or at the end when there is none.
    const Case cases[] = {
        {"plain.txt", "plain (2).txt"},
        {"\xc3\xa9t\xc3\xa9.txt", "\xc3\xa9t\xc3\xa9 (2).txt"},
        {"caf\xe9", "caf\xe9 (2)"},
        {"50%\nof it", "50%\nof it (2)"},
    };
    const std::vector<Volume> list = volumes();
    if (list.size() < 2)
        std::cout << "/dev/shm is not another writable volume: only the home trash is tried\n";
    for (const Volume& volume : list) {
        // Names start with the scratch folder's own random part: the trash of
        // /dev/shm is shared with other runs.
        const std::string tag = volume.folder.substr(volume.folder.rfind('/') + 1) + "-";
        ::mkdir((volume.folder + "/a").c_str(), 0755);
        ::mkdir((volume.folder + "/b").c_str(), 0755);
        for (const Case& c : cases) {
            const std::string name = tag + c.name;
            const std::string first = volume.folder + "/a/" + name;
            const std::string second = volume.folder + "/b/" + name;
            const std::string clash = tag + c.clashName;
            for (const std::string& trashed : {name, clash}) {
                leftovers.paths.push_back(volume.trash + "/files/" + trashed);
                leftovers.paths.push_back(volume.trash + "/info/" + trashed + ".trashinfo");
            }
            writeFile(first, "first");
            writeFile(second, "second");
            SCOPED_TRACE(std::string(volume.label) + " " + c.name);

            ASSERT_EQ(Platform::Trash::move(first), 0);
            EXPECT_FALSE(exists(first));
            EXPECT_EQ(readFile(volume.trash + "/files/" + name), "first");
            EXPECT_EQ(recordedPath(volume.trash + "/info/" + name + ".trashinfo"), recordedFor(volume, first));

            ASSERT_EQ(Platform::Trash::move(second), 0);
            EXPECT_FALSE(exists(second));
            EXPECT_EQ(readFile(volume.trash + "/files/" + name), "first");
            EXPECT_EQ(readFile(volume.trash + "/files/" + clash), "second");
            // The information file carries the new name, but the path in it must be the one the
            // item came from, under /b and without the " (2)".
            EXPECT_EQ(recordedPath(volume.trash + "/info/" + clash + ".trashinfo"), recordedFor(volume, second));
        }
        // A folder goes whole.
        const std::string folder = volume.folder + "/" + tag + "dir\xe9";
        ::mkdir(folder.c_str(), 0755);
        writeFile(folder + "/inner", "in");
        leftovers.paths.push_back(volume.trash + "/files/" + tag + "dir\xe9");
        leftovers.paths.push_back(volume.trash + "/info/" + tag + "dir\xe9.trashinfo");
        // With the trailing slash the last part of the path is empty, so the name in the trash
        // must come from the part before it.
        ASSERT_EQ(Platform::Trash::move(folder + "/"), 0) << volume.label;
        EXPECT_EQ(readFile(volume.trash + "/files/" + tag + "dir\xe9/inner"), "in") << volume.label;
    }
    // The volume's trash is the user's alone.
    if (list.size() > 1 && list[1].trash.find("/.Trash-") != std::string::npos) {
        struct stat trash {};
        ASSERT_EQ(::stat(list[1].trash.c_str(), &trash), 0);
        // The mask 07777 keeps the sticky and set-id bits too, so the mode must be 0700 exactly.
        EXPECT_EQ(trash.st_mode & 07777, 0700u);
    }
}

// Each volume gets a locked folder whose item cannot leave. The lock lives in an inner block, so
// the folder is open again when the test looks at what was left behind.
TEST_F(TrashTest, ARefusedMoveLeavesTheItemAndReturnsTheError)
{
    for (const Volume& volume : volumes()) {
        SCOPED_TRACE(volume.label);
        const std::string tag = volume.folder.substr(volume.folder.rfind('/') + 1) + "-";
        const std::string locked = volume.folder + "/locked";
        const std::string name = tag + "kept\xe9";
        const std::string item = locked + "/" + name;
        ::mkdir(locked.c_str(), 0755);
        writeFile(item, "kept");
        leftovers.paths.push_back(volume.trash + "/files/" + name);
        leftovers.paths.push_back(volume.trash + "/info/" + name + ".trashinfo");
        {
            LockedFolder lock(locked);
            if (!lock.locked())
                GTEST_SKIP() << "cannot lock a folder here";
            EXPECT_EQ(Platform::Trash::move(item), lock.error);
            // The viewer's and the duplicates tool's way reports it too.
            EXPECT_FALSE(Platform::DesktopServices().moveToTrash(item));
        }
        EXPECT_EQ(readFile(item), "kept");
        EXPECT_FALSE(exists(volume.trash + "/files/" + name));
        // The information file is written before the rename, so a refused rename must take it
        // back; otherwise the trash would list an item it does not hold.
        EXPECT_FALSE(exists(volume.trash + "/info/" + name + ".trashinfo"));
        EXPECT_EQ(Platform::Trash::move(volume.folder + "/missing"), ENOENT);
    }
    // A home trash that cannot be made (a file stands where a folder must be).
    writeFile(tmp.file("datafile"), "not a folder");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(tmp.file("datafile")));
    writeFile(tmp.file("items/stays"), "s");
    // The trash folders would have to be made below a regular file, which the system refuses with
    // ENOTDIR; that very error must reach the caller.
    EXPECT_EQ(Platform::Trash::move(tmp.file("items/stays")), ENOTDIR);
    EXPECT_EQ(readFile(tmp.file("items/stays")), "s");
}

TEST_F(TrashTest, AVolumesTrashIsItsSharedStickyFolderOrTheUsersOwn)
{
    const std::string uid = std::to_string(::getuid());
    struct Case {
        const char* label;
        std::function<void(const std::string& top)> setUp;
        const char* expected; // under the top folder; "" when refused
        int error;
    };
    // An unsuitable shared ".Trash" only sends the item to the user's own folder, while an
    // unsuitable own folder is an error, as nothing is left to fall back to. The sticky cases set
    // their mode with chmod, because the mode given to mkdir is cut by the umask.
    const Case cases[] = {
        {"nothing yet", [](const std::string&) {}, "/.Trash-", 0},
        {"sticky shared trash",
         [](const std::string& top) {
             ::mkdir((top + "/.Trash").c_str(), 0777);
             ::chmod((top + "/.Trash").c_str(), 01777);
         },
         "/.Trash/", 0},
        {"shared trash not sticky", [](const std::string& top) { ::mkdir((top + "/.Trash").c_str(), 0777); },
         "/.Trash-", 0},
        {"shared trash is a link",
         [](const std::string& top) {
             ::mkdir((top + "/real").c_str(), 0777);
             ::chmod((top + "/real").c_str(), 01777);
             ::symlink("real", (top + "/.Trash").c_str());
         },
         "/.Trash-", 0},
        {"own trash is a file",
         [uid](const std::string& top) { writeFile(top + "/.Trash-" + uid, "x"); }, "", ENOTDIR},
        {"own trash is a link",
         [uid](const std::string& top) {
             ::mkdir((top + "/elsewhere").c_str(), 0700);
             ::symlink("elsewhere", (top + "/.Trash-" + uid).c_str());
         },
         "", ENOTDIR},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string top = tmp.file("top" + std::to_string(n++));
        ::mkdir(top.c_str(), 0755);
        c.setUp(top);
        std::string folder;
        EXPECT_EQ(Platform::TrashFolder::ofVolume(top, folder), c.error);
        if (c.error)
            continue;
        // `expected` ends just before the user id: with uid 1000, "/.Trash-" gives top +
        // "/.Trash-1000" and "/.Trash/" gives top + "/.Trash/1000".
        EXPECT_EQ(folder, top + c.expected + uid);
        struct stat made {};
        // lstat, so that a link to a folder would not pass for the folder itself.
        ASSERT_EQ(::lstat(folder.c_str(), &made), 0);
        EXPECT_TRUE(S_ISDIR(made.st_mode));
        EXPECT_EQ(made.st_mode & 07777, 0700u);

        // Its recorded paths are relative to the top folder.
        ::mkdir((top + "/sub").c_str(), 0755);
        writeFile(top + "/sub/x\xe9", "x");
        ASSERT_EQ(Platform::TrashFolder(folder, top).put(top + "/sub/x\xe9"), 0);
        EXPECT_EQ(recordedPath(folder + "/info/x\xe9.trashinfo"), "sub/x\xe9");
        EXPECT_EQ(readFile(folder + "/files/x\xe9"), "x");
    }
}

TEST_F(TrashTest, TheMountPointIsWhereTheDeviceChanges)
{
    // The root has no parent on another device, so the climb must end there and give the root
    // itself.
    EXPECT_EQ(Platform::Trash::mountPointOf("/"), "/");
    if (auto shm = otherVolume(tmp.path())) {
        const std::string inside = QFile::encodeName(shm->path()).toStdString();
        ::mkdir((inside + "/deeper").c_str(), 0755);
        EXPECT_EQ(Platform::Trash::mountPointOf(inside + "/deeper"), "/dev/shm");
        EXPECT_EQ(Platform::Trash::mountPointOf("/dev/shm"), "/dev/shm");
    }
    // /proc is always its own mount.
    EXPECT_EQ(Platform::Trash::mountPointOf("/proc/self"), "/proc");
}

TEST_F(TrashTest, TheItemLeavesTheFolderHeldOpenEvenWhenItsPathNowLeadsElsewhere)
{
    // The user's folder is swapped for a link to another folder holding an item
    // of the same name, just before the rename into the trash.
    ::mkdir(tmp.file("items").c_str(), 0755);
    const std::string folder = tmp.file("items/mine");
    const std::string other = tmp.file("items/other");
    ::mkdir(folder.c_str(), 0755);
    ::mkdir(other.c_str(), 0755);
    writeFile(folder + "/x", "mine");
    writeFile(other + "/x", "other");
    // From here on the path "items/mine/x" leads to the other item. A rename that looked the path
    // up again would trash "other" and leave "mine" behind in items/moved.
    ScopedValue hook(Platform::Trash::beforeRename, [&](const std::string&) {
        ::rename(folder.c_str(), tmp.file("items/moved").c_str());
        ::symlink(other.c_str(), folder.c_str());
    });
    ASSERT_EQ(Platform::Trash::move(folder + "/x"), 0);
    EXPECT_EQ(readFile(other + "/x"), "other");
    EXPECT_FALSE(exists(tmp.file("items/moved/x")));
    const std::string trash = tmp.file("data/Trash");
    EXPECT_EQ(readFile(trash + "/files/x"), "mine");
    // The recorded path is the one the caller named, not items/moved, where the folder went in the
    // meantime.
    EXPECT_EQ(recordedPath(trash + "/info/x.trashinfo"), folder + "/x");
}

TEST_F(TrashTest, TheTrashsFilesFolderIsHeldOpenEvenWhenItsPathNowLeadsElsewhere)
{
    // The trash's "files" is swapped for a link to another folder once the
    // information file is written, just before the rename into the trash.
    ::mkdir(tmp.file("items").c_str(), 0755);
    writeFile(tmp.file("items/x"), "mine");
    const std::string trash = tmp.file("data/Trash");
    const std::string elsewhere = tmp.file("elsewhere");
    std::filesystem::create_directories(trash + "/files");
    ::mkdir(elsewhere.c_str(), 0755);
    // Only "files" is swapped; "info" stays, so the information file is read below at its usual
    // place while the item is looked for in files.moved.
    ScopedValue hook(Platform::Trash::beforeRename, [&](const std::string&) {
        ::rename((trash + "/files").c_str(), (trash + "/files.moved").c_str());
        ::symlink(elsewhere.c_str(), (trash + "/files").c_str());
    });
    ASSERT_EQ(Platform::Trash::move(tmp.file("items/x")), 0);
    EXPECT_FALSE(exists(elsewhere + "/x"));
    EXPECT_EQ(readFile(trash + "/files.moved/x"), "mine");
    EXPECT_EQ(recordedPath(trash + "/info/x.trashinfo"), tmp.file("items/x"));
}

TEST_F(TrashTest, AnItemReplacedSinceItWasListedStays)
{
    // What the listing saw under "x" is another item than the one there now.
    const std::string folder = tmp.file("items");
    ::mkdir(folder.c_str(), 0755);
    writeFile(folder + "/listed", "listed");
    writeFile(folder + "/x", "second");
    writeFile(folder + "/y", "third");
    struct stat listed {};
    // The device and inode of "listed" stand for what a listing once saw under "x". "x" has
    // another inode, so the first moveAt must refuse before anything is moved.
    ASSERT_EQ(::lstat((folder + "/listed").c_str(), &listed), 0);
    const int parent = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(parent, 0);
    const Platform::Trash::Identity expected{listed.st_dev, listed.st_ino};
    EXPECT_EQ(Platform::Trash::moveAt(parent, "x", folder + "/x", &expected), Platform::Trash::kReplaced);
    EXPECT_EQ(readFile(folder + "/x"), "second");
    // Swapped between the check and the rename: put back.
    struct stat now {};
    ASSERT_EQ(::lstat((folder + "/x").c_str(), &now), 0);
    const Platform::Trash::Identity current{now.st_dev, now.st_ino};
    // This time the identity fits when it is checked, and the hook then renames "y" over "x". The
    // wrong item is noticed only after the rename into the trash, so it has to be moved back.
    ScopedValue hook(Platform::Trash::beforeRename, [&](const std::string&) {
        ::rename((folder + "/y").c_str(), (folder + "/x").c_str());
    });
    EXPECT_EQ(Platform::Trash::moveAt(parent, "x", folder + "/x", &current), Platform::Trash::kReplaced);
    // "third" came from "y": the hook's rename replaced the item holding "second", and moveAt must
    // return what it really took.
    EXPECT_EQ(readFile(folder + "/x"), "third");
    ::close(parent);
}

TEST_F(TrashTest, AVolumeThatRefusesNoReplaceRenamesStillTakesItemsAndChecksThem)
{
    // bindfs answers RENAME_NOREPLACE with EINVAL: the move checks the name in
    // the trash afresh and renames, two items of one name keep both, and an
    // item swapped for another since it was checked goes back.
    BindfsMount volume(tmp.file("under"), tmp.file("fuse"));
    if (!volume.mounted())
        GTEST_SKIP() << volume.skipReason();
    const std::string top = tmp.file("fuse");
    const std::string trash = top + "/.Trash-" + std::to_string(::getuid());
    ::mkdir((top + "/items").c_str(), 0755);
    writeFile(top + "/items/x", "first");
    writeFile(top + "/items/y", "other");
    // A probe that really renames "y" to "z" where the flag is accepted. The plain rename after it
    // puts the name back; where the probe was refused there is no "z", and that rename fails
    // without effect.
    if (::renameat2(AT_FDCWD, (top + "/items/y").c_str(), AT_FDCWD, (top + "/items/z").c_str(), RENAME_NOREPLACE) == 0)
        std::cout << "this bindfs takes RENAME_NOREPLACE: only the usual path is tried\n";
    ::rename((top + "/items/z").c_str(), (top + "/items/y").c_str());

    ASSERT_EQ(Platform::Trash::move(top + "/items/x"), 0);
    EXPECT_FALSE(exists(top + "/items/x"));
    EXPECT_EQ(readFile(trash + "/files/x"), "first");
    EXPECT_EQ(recordedPath(trash + "/info/x.trashinfo"), "items/x");
    writeFile(top + "/items/x", "second");
    ASSERT_EQ(Platform::Trash::move(top + "/items/x"), 0);
    EXPECT_EQ(readFile(trash + "/files/x"), "first");
    // Without the kernel's refusal to overwrite, a plain rename would replace "first". Only the
    // check of the name in the trash keeps both items.
    EXPECT_EQ(readFile(trash + "/files/x (2)"), "second");

    writeFile(top + "/items/x", "third");
    struct stat listed {};
    ASSERT_EQ(::lstat((top + "/items/x").c_str(), &listed), 0);
    const Platform::Trash::Identity expected{listed.st_dev, listed.st_ino};
    // Set only now, so that the two moves above run without a swap. `expected` was taken from
    // "third", and the hook puts "other" in its place after the check.
    ScopedValue hook(Platform::Trash::beforeRename, [&](const std::string&) {
        ::rename((top + "/items/y").c_str(), (top + "/items/x").c_str());
    });
    const int parent = ::open((top + "/items").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(parent, 0);
    EXPECT_EQ(Platform::Trash::moveAt(parent, "x", top + "/items/x", &expected), Platform::Trash::kReplaced);
    ::close(parent);
    EXPECT_EQ(readFile(top + "/items/x"), "other");
    // "x" and "x (2)" are taken, so this try would have used "x (3)". Once the item has gone back,
    // neither it nor its information file may remain.
    EXPECT_FALSE(exists(trash + "/files/x (3)"));
    EXPECT_FALSE(exists(trash + "/info/x (3).trashinfo"));
}

TEST_F(TrashTest, NamesUpTo255BytesGoToTheTrashUnderAShortenedUniqueName)
{
    ::mkdir(tmp.file("items").c_str(), 0755);
    const std::string trash = tmp.file("data/Trash");
    const std::string e = "\xc3\xa9"; // two bytes: a cut must not split it
    // The suffix ".trashinfo" takes 10 of the 255 bytes a file name may have: 245 bytes just fit
    // and 246 are the first to need shortening. A second item of the same name needs 4 more for "
    // (2)", so it is cut at 245 too.
    for (size_t length : {245u, 246u, 250u, 254u, 255u}) {
        for (const bool withExtension : {false, true}) {
            std::string name;
            // Fills the name with two-byte letters and ends it with one "a" when the room is odd.
            // For 245 without extension that is 244 bytes and an "a"; with ".txt" it is 240, an
            // "a" and the 4 bytes of the extension.
            while (name.size() + (withExtension ? 4 : 0) + 2 <= length)
                name += e;
            name = name.substr(0, length - (withExtension ? 4 : 0));
            if (name.size() < length - (withExtension ? 4 : 0))
                name += "a";
            if (withExtension)
                name += ".txt";
            ASSERT_EQ(name.size(), length);
            SCOPED_TRACE(std::to_string(length) + (withExtension ? " with extension" : ""));
            std::vector<std::string> trashed;
            for (const char* folder : {"a", "b"}) {
                const std::string dir = tmp.file(std::string("items/") + folder);
                ::mkdir(dir.c_str(), 0755);
                writeFile(dir + "/" + name, folder);
                ASSERT_EQ(Platform::Trash::move(dir + "/" + name), 0);
                EXPECT_FALSE(exists(dir + "/" + name));
            }
            // Both went in under names of their own, whose information files record the whole path.
            std::vector<std::string> infos;
            // The shortened names are read from the trash instead of being predicted, so the test
            // binds the rules for a name and not the exact way it is cut.
            for (const auto& entry : std::filesystem::directory_iterator(trash + "/info"))
                infos.push_back(entry.path().filename().string());
            ASSERT_EQ(infos.size(), 2u);
            std::vector<std::string> recorded;
            for (const std::string& info : infos) {
                EXPECT_LE(info.size(), 255u);
                // Decoding turns a broken sequence into a replacement character, which encodes to
                // other bytes. The name comes back unchanged only if each letter is whole.
                EXPECT_TRUE(QString::fromUtf8(QByteArray::fromStdString(info)).toUtf8().toStdString() == info)
                    << "a UTF-8 sequence was cut";
                const std::string inTrash = info.substr(0, info.size() - std::string(".trashinfo").size());
                EXPECT_TRUE(exists(trash + "/files/" + inTrash));
                if (withExtension) {
                    EXPECT_TRUE(inTrash.ends_with(".txt")) << inTrash;
                }
                recorded.push_back(recordedPath(trash + "/info/" + info));
            }
            // A directory is read in no fixed order, so the paths are sorted before they are
            // compared with the "a" and "b" pair.
            std::sort(recorded.begin(), recorded.end());
            EXPECT_EQ(recorded, (std::vector<std::string>{tmp.file("items/a/" + name), tmp.file("items/b/" + name)}));
            // The next round counts exactly two information files, so it has to start with an
            // empty trash.
            std::filesystem::remove_all(trash);
        }
    }
}

TEST_F(TrashTest, AVolumesTrashSwappedForALinkAfterItsCheckReceivesNothing)
{
    // Once the volume's trash was checked, it is swapped for a link to another
    // folder of the volume: the item and its information file still go to the
    // trash that was checked.
    const std::string uid = std::to_string(::getuid());
    struct Case {
        const char* label;
        bool shared; // the volume has a sticky shared ".Trash"
    };
    for (const Case& c : {Case{"own trash", false}, Case{"shared trash", true}}) {
        SCOPED_TRACE(c.label);
        const std::string top = tmp.file(std::string("volume-") + (c.shared ? "shared" : "own"));
        // A volume of its own, so that the trash is made at its top folder and not in the home
        // trash.
        TmpfsMount volume(top);
        if (!volume.mounted())
            GTEST_SKIP() << TmpfsMount::skipReason;
        if (c.shared) {
            ::mkdir((top + "/.Trash").c_str(), 0777);
            ::chmod((top + "/.Trash").c_str(), 01777);
        }
        const std::string trash = top + (c.shared ? "/.Trash/" : "/.Trash-") + uid;
        const std::string moved = trash + ".moved";
        ::mkdir((top + "/items").c_str(), 0755);
        ::mkdir((top + "/elsewhere").c_str(), 0755);
        writeFile(top + "/items/x\xe9", "mine");
        int calls = 0;
        ScopedValue hook(Platform::Trash::trashChecked, [&](const std::string& folder) {
            // Calls for another folder are not counted, and only the first one for this trash
            // makes the swap. The count checked below must be 1: a second look at the path would
            // meet the link.
            if (folder != trash || ++calls > 1)
                return;
            ::mkdir(trash.c_str(), 0700); // made by the check when missing
            ::rename(trash.c_str(), moved.c_str());
            ::symlink((top + "/elsewhere").c_str(), trash.c_str());
        });
        ASSERT_EQ(Platform::Trash::move(top + "/items/x\xe9"), 0);
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(exists(top + "/elsewhere/files"));
        EXPECT_FALSE(exists(top + "/elsewhere/info"));
        EXPECT_FALSE(exists(top + "/items/x\xe9"));
        // Found under the ".moved" name, since the checked folder was renamed while the move was
        // using it. "elsewhere" must not even have been given the folders for items and
        // information files.
        EXPECT_EQ(readFile(moved + "/files/x\xe9"), "mine");
        EXPECT_EQ(recordedPath(moved + "/info/x\xe9.trashinfo"), "items/x\xe9");
    }
}

TEST_F(TrashTest, ALongNameOfBytesThatAreNotUtf8GoesToTheTrashUnderItsOwnBytes)
{
    ::mkdir(tmp.file("items").c_str(), 0755);
    // Each byte looks like the middle of a UTF-8 sequence. A cut that steps back to the start of a
    // letter would find none and use up the whole name.
    const std::string name(255, '\xa9'); // no UTF-8 sequence starts anywhere in it
    writeFile(tmp.file("items/" + name), "latin");
    ASSERT_EQ(Platform::Trash::move(tmp.file("items/" + name)), 0);
    const std::string trash = tmp.file("data/Trash");
    // 255 less the 10 bytes of ".trashinfo" leaves 245, so the name is cut by plain bytes, while
    // the information file still records all 255.
    const std::string inTrash = name.substr(0, 255 - std::string(".trashinfo").size());
    EXPECT_EQ(readFile(trash + "/files/" + inTrash), "latin");
    EXPECT_EQ(recordedPath(trash + "/info/" + inTrash + ".trashinfo"), tmp.file("items/" + name));
}

} // namespace
