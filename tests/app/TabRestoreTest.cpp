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

TEST(TabRestore, SavedTabsAreFilteredClampedAndReplacedByTheArgument)
{
    QTemporaryDir tmp;
    const std::string root = tmp.path().toStdString();
    const std::string a = root + "/A", b = root + "/B", arg = root + "/Arg";
    const std::string file = root + "/plain.txt", zip = root + "/pack.zip";
    for (const auto& d : {a, b, arg})
        ::mkdir(d.c_str(), 0755);
    std::ofstream(file) << "x";
    std::ofstream(zip) << "PK";
    const std::string home = root; // stands in for the user's home folder
    // An archive path counts when its archive file exists; the rule itself is the archive layer's.
    auto isArchivePath = [&](const std::string& p) { return p.rfind(zip + "/", 0) == 0 || p == zip; };

    struct Case {
        const char* name;
        std::optional<QStringList> saved;
        int index;
        std::optional<std::string> argument;
        std::vector<std::string> paths;
        int selected;
    } cases[] = {
        {"nothing stored", std::nullopt, 0, std::nullopt, {home}, 0},
        {"home, missing, existing; index 2 clamps to 1",
         texts({"::home", root + "/gone", a}), 2, std::nullopt, {"::home", a}, 1},
        {"wrong entries dropped: file, relative, empty, near-miss pseudo-path",
         texts({file, "A", "", "::Home", b}), 0, std::nullopt, {b}, 0},
        {"archive inside an existing archive file kept, inside a deleted one dropped",
         texts({zip + "/docs", root + "/old.zip/x", a}), 1, std::nullopt, {zip + "/docs", a}, 1},
        {"duplicates kept in order", texts({a, a, b}), 1, std::nullopt, {a, a, b}, 1},
        {"negative index clamps to 0", texts({a, b}), -4, std::nullopt, {a, b}, 0},
        {"argument replaces only the selected tab", texts({a, b}), 1, arg, {a, arg}, 1},
        {"argument on a side left with nothing", texts({root + "/gone"}), 3, arg, {arg}, 0},
    };
    for (const Case& c : cases) {
        const auto plan = TabRestore::planSide(c.saved, c.index, c.argument, home, isArchivePath);
        EXPECT_EQ(plan.paths, c.paths) << c.name;
        EXPECT_EQ(plan.selected, c.selected) << c.name;
    }
}

TEST(TabRestore, ALinkToAFolderIsAFolder)
{
    QTemporaryDir tmp;
    const std::string target = tmp.path().toStdString() + "/T", link = tmp.path().toStdString() + "/L";
    ::mkdir(target.c_str(), 0755);
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_TRUE(TabRestore::restorable(link, {}));
    const std::string dangling = tmp.path().toStdString() + "/D";
    ASSERT_EQ(::symlink("/nonexistent-tarvelo", dangling.c_str()), 0);
    EXPECT_FALSE(TabRestore::restorable(dangling, {}));
}
