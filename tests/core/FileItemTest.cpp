/*
 * Lists real temporary folders and checks the items that come back, then checks kind texts, the
 * hidden-name list and the icon cache on names made up in memory. The listing tests fill a folder,
 * call FileItem::list and assert the outcome before they look at any item. Kind texts are expected
 * in French except where a ScopedLanguage is alive. A failed listing comes back as a value with an
 * errno code, not as an exception.
 */
#include "core/FileItem.h"
#include "core/HiddenList.h"
#include "core/Icons.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"
#include "support/TestLanguage.h"

#include <gtest/gtest.h>
#include <cerrno>
#include <utility>
#include <map>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Indexes a listing by name, so that the checks do not depend on the order in which the folder was
// read.
std::map<std::string, FileItemPtr> byName(const FileItems& items)
{
    std::map<std::string, FileItemPtr> out;
    for (const FileItemPtr& item : items)
        out[item->name] = item;
    return out;
}

TEST(FileItemList, TypicalEntries)
{
    TempDir dir;
    ::mkdir(dir.file("folder").c_str(), 0755);
    ::mkdir(dir.file("Tool.app").c_str(), 0755);
    ::mkdir(dir.file("Lib.FRAMEWORK").c_str(), 0755);
    ::mkdir(dir.file("gst.plugin").c_str(), 0755);
    ::mkdir(dir.file("photos.2024").c_str(), 0755);
    writeFile(dir.file("report.pdf"), "pdfdata");
    writeFile(dir.file("archive.tar.gz"), "gz");
    writeFile(dir.file("Makefile"), "all:");
    writeFile(dir.file(".hidden-file"), "h");
    ::symlink("folder", dir.file("to-folder").c_str());
    ::symlink("report.pdf", dir.file("to-file").c_str());
    ::symlink("missing", dir.file("dangling").c_str());
    ::symlink("Tool.app", dir.file("to-package").c_str());

    const auto items = FileItem::list(dir.path());
    ASSERT_TRUE(items);
    auto m = byName(*items);
    // 5 folders, 4 files and 4 links: a link that leads nowhere still has its item, and "." and
    // ".." have none.
    ASSERT_EQ(m.size(), 13u);

    const struct {
        const char* name;
        bool isLink, isDir, isPackage, isHidden;
        // -1 for a folder, and for a link that leads to one. Another link has its own size, the
        // length of its target's text: "report.pdf" gives 10 and not the 7 bytes of the file,
        // "missing" gives 7.
        int64_t size;
        const char* kind; // French
    } cases[] = {
        {"folder", false, true, false, false, -1, "Dossier"},
        {"to-folder", true, true, false, false, -1, "Dossier"},
        {"to-file", true, false, false, false, 10, "Fichier"},
        {"dangling", true, false, false, false, 7, "Lien brisé"},
        {"to-package", true, true, false, false, -1, "Dossier"},
        // Folders named like bundles are plain folders here.
        {"Tool.app", false, true, false, false, -1, "Dossier"},
        {"Lib.FRAMEWORK", false, true, false, false, -1, "Dossier"},
        {"gst.plugin", false, true, false, false, -1, "Dossier"},
        {"photos.2024", false, true, false, false, -1, "Dossier"},
        {"report.pdf", false, false, false, false, 7, "Fichier PDF"},
        {"archive.tar.gz", false, false, false, false, 2, "Fichier GZ"},
        {"Makefile", false, false, false, false, 4, "Fichier"},
        {".hidden-file", false, false, false, true, 1, "Fichier"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FileItemPtr& item = m.at(c.name);
        EXPECT_EQ(item->isLink, c.isLink);
        EXPECT_EQ(item->isDir, c.isDir);
        EXPECT_EQ(item->isPackage, c.isPackage);
        EXPECT_EQ(item->isHidden, c.isHidden);
        EXPECT_EQ(item->size, c.size);
        // The kind follows the item's own name, not the target's: to-file leads to a PDF but has
        // no extension itself, so it is a plain "Fichier".
        EXPECT_EQ(item->kind().toStdString(), c.kind);
        EXPECT_EQ(item->path, dir.path() + "/" + c.name);
        EXPECT_FALSE(item->date.isNone());
    }
}

// Names ending in ever new ways (a folder of generated names, walked for a
// whole run): the kind texts kept for the run stay bounded, and every item
// still tells its own kind.
TEST(FileItemKind, TextsKeptForTheRunStayBounded)
{
    ScopedLanguage english(true);
    const auto inUse = [] { return mallinfo2().uordblks; };
    const size_t before = inUse();
    // Each round brings an extension not met before: 12 gives "file.12zq" and must read "12ZQ
    // file".
    for (int i = 0; i < 300000; ++i) {
        const std::string name = "file." + std::to_string(i) + "zq";
        const FileItem item(name, "/x/" + name, false, false, false, false, 0, Timestamp::none());
        ASSERT_EQ(item.kind(), QString::number(i) + QStringLiteral("ZQ file")) << name;
    }
    const size_t after = inUse();
    // The sizes are unsigned, so a heap that shrank counts as 0 instead of wrapping to a huge
    // number. 8 MiB over 300,000 names is about 28 bytes a name, less than a kept text of some 13
    // UTF-16 characters takes with its header.
    EXPECT_LT(after > before ? after - before : 0, size_t(8) << 20) << "bytes still held for kind texts";
    // Common kinds are still read as before, also past the bound.
    const FileItem pdf("a.pdf", "/x/a.pdf", false, false, false, false, 0, Timestamp::none());
    EXPECT_EQ(pdf.kind(), QStringLiteral("PDF file"));
    EXPECT_EQ(pdf.kind(), QStringLiteral("PDF file"));
}

TEST(FileItemList, HiddenFileListsNamesAsHidden)
{
    TempDir dir;
    writeFile(dir.file("visible.txt"), "");
    writeFile(dir.file("secret.txt"), "");
    ::mkdir(dir.file("build").c_str(), 0755);
    // The carriage return has to go, or "secret.txt\r" would match no file. The empty line and the
    // name that is not in the folder match nothing.
    writeFile(dir.file(".hidden"), "secret.txt\r\nbuild\n\nnot-here\n");
    const auto items = FileItem::list(dir.path() + "/");
    ASSERT_TRUE(items);
    auto m = byName(*items);
    EXPECT_FALSE(m.at("visible.txt")->isHidden);
    EXPECT_TRUE(m.at("secret.txt")->isHidden);
    EXPECT_TRUE(m.at("build")->isHidden);
    EXPECT_TRUE(m.at(".hidden")->isHidden);
    EXPECT_EQ(m.at("build")->path, dir.file("build")); // no doubled "/"
}

TEST(FileItemList, NonUtf8NameListsAndStatsExactly)
{
    TempDir dir;
    const std::string name = "caf\xe9-\xff.txt"; // Latin-1 bytes, not UTF-8
    writeFile(dir.file(name), "abc");
    const auto items = FileItem::list(dir.path());
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ(items->front()->name, name);
    EXPECT_EQ(items->front()->size, 3);
    struct stat st {};
    EXPECT_EQ(::lstat(items->front()->path.c_str(), &st), 0);
    EXPECT_FALSE(items->front()->displayName().isEmpty());
}

TEST(FileItemList, EmptyMissingAndUnreadableFolders)
{
    TempDir dir;
    ::mkdir(dir.file("empty").c_str(), 0755);
    const auto empty = FileItem::list(dir.file("empty"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    EXPECT_FALSE(FileItem::list(dir.file("missing")));
    writeFile(dir.file("plain"), "x");
    EXPECT_FALSE(FileItem::list(dir.file("plain")));
    // The failure keeps the system's cause and its text.
    for (const auto& [name, code] : {std::pair{"missing", ENOENT}, std::pair{"plain", ENOTDIR}}) {
        const auto failed = FileItem::list(dir.file(name));
        ASSERT_FALSE(failed) << name;
        EXPECT_EQ(failed.error().code, code) << name;
        EXPECT_EQ(failed.error().message, SysError::fromErrno(code).message) << name;
    }

    // A folder that the user may not read: checked for real by giving up root.
    ::mkdir(dir.file("locked").c_str(), 0700);
    writeFile(dir.file("locked/inside"), "x");
    ::chmod(dir.path().c_str(), 0755);
    // The parent was set to 0755 just above so that another user can pass through it; otherwise
    // EACCES could come from the parent and say nothing about the locked folder.
    const std::string locked = dir.file("locked");
    // Root reads a folder whatever its mode, so the listing runs as another user. The number
    // handed back keeps the outcomes apart: 1 for a listing that succeeded, 0 for EACCES, 2 for
    // another error.
    const int result = runAsNobody([&] {
        const auto listed = FileItem::list(locked);
        return listed ? 1 : listed.error().code == EACCES ? 0 : 2;
    });
    EXPECT_EQ(result, 0) << "an unreadable folder must fail with EACCES";
}

TEST(FileItemList, NoFolderIsAPackage)
{
    TempDir dir;
    const std::vector<std::string> names = {"A.app",  "b.BUNDLE", "c.framework",     "gst.plugin",
                                            "e.kext", "f.rtfd",   "g.photoslibrary", "h.xcodeproj"};
    for (const std::string& name : names)
        ::mkdir(dir.file(name).c_str(), 0755);
    const auto items = FileItem::list(dir.path());
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), names.size());
    for (const FileItemPtr& item : *items) {
        EXPECT_TRUE(item->isDir) << item->name;
        EXPECT_FALSE(item->isPackage) << item->name;
        EXPECT_EQ(item->size, -1) << item->name;
    }
}

TEST(HiddenListParse, LinesAndCarriageReturns)
{
    // Only line ends are taken off: " c" keeps its space and is another name than "c", and the
    // empty line yields no name.
    const HiddenList list = HiddenList::parse("a\r\nb\n\n c\n");
    EXPECT_TRUE(list.contains("a"));
    EXPECT_TRUE(list.contains("b"));
    EXPECT_TRUE(list.contains(" c"));
    EXPECT_FALSE(list.contains(""));
    EXPECT_FALSE(list.contains("c"));
}

TEST(IconsCache, KeysAndSharing)
{
    auto make = [](const char* name, bool isDir, bool isPackage = false) {
        return FileItem(name, std::string("/x/") + name, isDir, isPackage, false, false, 0, Timestamp::none());
    };
    EXPECT_EQ(Icons::cacheKey(make("a.JPG", false)), "jpg");
    EXPECT_EQ(Icons::cacheKey(make("b.jpg", false)), "jpg");
    // The slash keeps the folders' key apart from the extensions, as no file name can hold one;
    // the ".d" of a folder counts for nothing.
    EXPECT_EQ(Icons::cacheKey(make("folder.d", true)), "/dir");
    EXPECT_EQ(Icons::cacheKey(make("Makefile", false)), "");
    EXPECT_EQ(Icons::cacheKey(make(".bashrc", false)), "");

    // Four icons add two entries, "jpg" and "/dir". The count is relative to what the process
    // already holds, and the sum is right only if no earlier test in it asked for either of the
    // two.
    const int before = Icons::cacheSize();
    EXPECT_FALSE(Icons::icon(make("a.JPG", false)).isNull());
    EXPECT_FALSE(Icons::icon(make("b.jpg", false)).isNull());
    EXPECT_FALSE(Icons::icon(make("x", true)).isNull());
    EXPECT_FALSE(Icons::icon(make("y", true)).isNull());
    EXPECT_EQ(Icons::cacheSize(), before + 2);
    // Packages are never cached.
    EXPECT_FALSE(Icons::icon(make("Tool.app", false, true)).isNull());
    EXPECT_EQ(Icons::cacheSize(), before + 2);
}

} // namespace

TEST(FileItemList, ProgressCountsAndAStopEndsTheListing)
{
    TempDir dir;
    for (int i = 0; i < 3000; ++i)
        writeFile(dir.file("f" + std::to_string(i)), "");
    ListProgress progress;
    const auto all = FileItem::list(dir.path(), &progress);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 3000u);
    EXPECT_EQ(progress.count.load(), 3000);

    ListProgress stopped;
    // Set before the call, so that the outcome does not hang on timing. A stopped listing gives an
    // error and not the part read so far, so a caller cannot take a part for the whole folder.
    stopped.stopped = true;
    const auto cut = FileItem::list(dir.path(), &stopped);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().code, ECANCELED);
}
