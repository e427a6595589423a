// A permanent delete or a move to the Trash cut part way (a kill, a stop, a
// name taken meanwhile): nothing of the item is left under a hidden name, and
// what is left where the user did not expect it is named.
#include "core/ItemDelete.h"
#include "core/TreeRemove.h"
#include "platform/Trash.h"
#include "support/ScopedState.h"
#include "support/TempDir.h"
#include "support/TestLanguage.h"
#include "support/TmpfsMount.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iostream>
#include <memory>
#include <functional>
#include <gtest/gtest.h>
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

// A folder holding "in" and "sub/deep", each holding `text`.
void makeTree(const std::string& path, const std::string& text)
{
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

} // namespace

TEST(ItemDeleteCut, APermanentDeleteKilledAtAnyStepLeavesNothingUnderAHiddenName)
{
    // A folder, a file, a folder whose name fills a whole file name (its
    // private name is shortened to fit) and the remainder of an earlier cut
    // delete (deleted again, it keeps the name it carries, not a second
    // prefix). The child is killed at each step the
    // seams see: before an item is taken aside, once it is, before each entry
    // inside is removed and before the emptied folder goes.
    const std::string longName = std::string(249, 'L') + "\xc3\xa9.end";
    ASSERT_EQ(longName.size(), 255u);
    const std::string remainder = std::string(ItemDelete::kAsidePrefix) + "0123ABCD-again";
    const std::vector<std::string> names{"tree", "file", longName, remainder};
    const std::vector<std::string> carriedNames{"tree", "file", longName, "again"};
    for (int killAt = 1;; ++killAt) {
        SCOPED_TRACE("killed at step " + std::to_string(killAt));
        TempDir dir;
        makeTree(dir.file("tree"), "t");
        put(dir.file("file"), "f");
        makeTree(dir.file(longName), "l");
        makeTree(dir.file(remainder), "r");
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
    const auto swapIn = [](const TempDir& dir) {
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
        {"replaced", true,
         [&](const TempDir& dir, CancelToken&, const std::string& path) {
             if (path == dir.file("x"))
                 swapIn(dir);
         },
         "x : Replaced by another item since it was listed, which could not be put back under the name \\(File "
         "exists\\): it is now named ASIDE",
         nullptr, "in", "other"},
        {"not emptied", true, nullptr,
         "x/mounted : Is a mount point of another volume: nothing on it was deleted; x could not be put back under its "
         "name \\(File exists\\): it is now named ASIDE",
         nullptr, "mounted/on-the-stick", "s"},
        {"trash", false,
         [&](const TempDir& dir, CancelToken&, const std::string& path) {
             if (path == dir.file("x"))
                 swapIn(dir);
         },
         "x : Replaced by another item since it was listed, which went to the Trash and could not be put back \\(File "
         "exists\\): it is in the Trash as TRASH/files/x",
         "data/Trash/files/x", "in", "other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        ScopedEnv data("XDG_DATA_HOME", dir.file("data"));
        makeTree(dir.file("x"), "listed");
        makeTree(dir.file("other"), "other");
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
