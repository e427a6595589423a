/*
 * Checks how a side's stored tab list becomes the tabs to open, and whether the place of one tab
 * can still be opened. The first test works on strings alone, with paths that need not exist. The
 * other two build real folders, files and links in a temporary directory, because that answer
 * depends on the disk.
 */
#include "app/TabRestore.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

QStringList texts(const std::vector<std::string>& paths)
{
    QStringList out;
    for (const auto& p : paths)
        out << QString::fromStdString(p);
    return out;
}

} // namespace

// A path is judged by its form: "/gone" stays, while "A", "" and "::Home" go. The index is clamped
// against what is left, so {"A", ""} with index 3 gives home alone and selects 0.
TEST(TabRestore, SavedTabsAreKeptByTheirFormAndTheSelectionClamped)
{
    const std::string home = "/home/someone";
    struct Case {
        const char* name;
        std::optional<QStringList> saved;
        int index;
        std::vector<std::string> paths;
        int selected;
    } cases[] = {
        {"nothing stored", std::nullopt, 0, {home}, 0},
        {"home screen and folders, whether there or not, in order", texts({"::home", "/gone", "/a"}), 2,
         {"::home", "/gone", "/a"}, 2},
        {"relative, empty and near-miss pseudo-path dropped", texts({"A", "", "::Home", "/b"}), 0, {"/b"}, 0},
        {"only wrong entries: home", texts({"A", ""}), 3, {home}, 0},
        {"duplicates kept in order", texts({"/a", "/a", "/b"}), 1, {"/a", "/a", "/b"}, 1},
        {"index past the end clamps to the last", texts({"/a", "/b"}), 7, {"/a", "/b"}, 1},
        {"negative index clamps to 0", texts({"/a", "/b"}), -4, {"/a", "/b"}, 0},
    };
    for (const Case& c : cases) {
        const auto plan = TabRestore::planSide(c.saved, c.index, home);
        EXPECT_EQ(plan.paths, c.paths) << c.name;
        EXPECT_EQ(plan.selected, c.selected) << c.name;
    }
}

TEST(TabRestore, ATabIsRestorableWhileItsPlaceIsThere)
{
    QTemporaryDir tmp;
    const std::string root = tmp.path().toStdString();
    const std::string a = root + "/A", file = root + "/plain.txt", zip = root + "/pack.zip";
    ::mkdir(a.c_str(), 0755);
    std::ofstream(file) << "x";
    // Two bytes will do as an archive, since the predicate below only compares path strings.
    std::ofstream(zip) << "PK";
    // An archive path counts when its archive file exists; the rule itself is the archive layer's.
    auto isArchivePath = [&](const std::string& p) { return p.rfind(zip + "/", 0) == 0 || p == zip; };
    struct Case {
        std::string path;
        bool restorable;
    } cases[] = {
        {"::home", true},           {a, true},
        {root + "/gone", false},    {file, false},
        {zip + "/docs", true},      {root + "/old.zip/x", false},
        {"A", false},               {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TabRestore::restorable(c.path, isArchivePath), c.restorable) << c.path;
}

TEST(TabRestore, ALinkToAFolderIsAFolder)
{
    QTemporaryDir tmp;
    const std::string target = tmp.path().toStdString() + "/T", link = tmp.path().toStdString() + "/L";
    ::mkdir(target.c_str(), 0755);
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    // The empty predicate claims no path as an archive, so the link's target decides.
    EXPECT_TRUE(TabRestore::restorable(link, {}));
    const std::string dangling = tmp.path().toStdString() + "/D";
    // symlink() succeeds without a target, so the link exists while its folder does not.
    ASSERT_EQ(::symlink("/nonexistent-tarvelo", dangling.c_str()), 0);
    EXPECT_FALSE(TabRestore::restorable(dangling, {}));
}
