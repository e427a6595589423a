/*
 * Checks that a folder whose name is not valid UTF-8 survives a restart wherever the application
 * remembers folders. A first window visits the folder, so that it lands in tabs, history, visits
 * and favourites, then saves. The settings are flushed and read again from their file, and a
 * second window has to bring back the same bytes. The settings store is all that passes between
 * the two windows.
 */
#include "support/EventWait.h"
#include "support/TempDir.h"
#include "Settled.h"
#include "app/MainController.h"
#include "core/Favorites.h"
#include "core/Settings.h"
#include "pane/FilePane.h"
#include "pane/PaneAddressBar.h"
#include "pane/PaneTabs.h"

#include <QComboBox>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Runs before the test and again at its end, so stored tabs and favourites neither enter this test
// nor leave it.
void clearStore()
{
    for (const char* key : {"LeftTabs", "LeftTab", "RightTabs", "RightTab", "History", "Visits", "Favorites", "Panes",
                            "TarveloMain", "TarveloPanes"})
        Settings::set(QString::fromLatin1(key), QVariant());
}

} // namespace

TEST(BytePathsRestart, AFolderNamedWithByte0xE9ComesBackInTabsHistoryVisitsAndFavourites)
{
    clearStore();
    ScratchDir tmp;
    // 0xE9 opens a three-byte UTF-8 sequence and nothing follows it here, so a plain trip through
    // QString would lose the byte.
    const std::string folder = tmp.path().toStdString() + "/caf\xE9";
    const std::string other = tmp.path().toStdString() + "/plain";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(other.c_str(), 0755), 0);
    {
        // Both sides start on the other folder, so the byte-named one can only come from the
        // navigation below.
        MainController c({other, other});
        ASSERT_TRUE(settled(c));
        ASSERT_TRUE(waitForEvents([&] { return c.paneOptions()->tracking(); }, 5000));
        FilePane* left = c.tabSets()[0]->current();
        left->navigate(folder, true, {});
        ASSERT_TRUE(waitForEvents([&] { return left->path() == folder; }, 5000));
        // Return in the untouched address box: the shown folder itself is remembered.
        left->show();
        QTest::keyClick(left->addressBar().addressBox(), Qt::Key_Return);
        ASSERT_TRUE(waitForEvents(
            [] { return !Settings::stringList(QStringLiteral("History")).value_or(QStringList()).isEmpty(); }, 5000));
        Favorites::togglePath(folder);
        c.saveSettings();
    }
    // A restart: the store is read again from its file.
    Settings::sync();
    Settings::useStore(Settings::storePath());

    // Valid UTF-8 paths are stored as plain text, the other one escaped.
    EXPECT_EQ(Settings::stringList(QStringLiteral("RightTabs")).value_or(QStringList()),
              QStringList{QString::fromStdString(other)});
    const QStringList history = Settings::stringList(QStringLiteral("History")).value_or(QStringList());
    ASSERT_FALSE(history.isEmpty());
    EXPECT_TRUE(history.first().startsWith(QStringLiteral("file://"))) << history.first().toStdString();

    // Built without folders, so the sides have to come from the stored tabs.
    MainController again;
    ASSERT_TRUE(settled(again));
    FilePane* left = again.tabSets()[0]->current();
    EXPECT_EQ(left->path(), folder); // the tab, not the home folder

    // The history entry reopens the folder from another pane.
    FilePane* right = again.tabSets()[1]->current();
    ASSERT_EQ(right->path(), other);
    ASSERT_GT(right->addressBar().addressBox()->count(), 0);
    // QComboBox emits this signal for a user's choice, not for an index set in code, so the test
    // emits it itself.
    emit right->addressBar().addressBox()->activated(0);
    EXPECT_TRUE(waitForEvents([&] { return right->path() == folder; }, 5000));

    bool visited = false;
    for (const Favorites::Visited& v : Favorites::top(10))
        visited = visited || v.bytes() == folder;
    EXPECT_TRUE(visited);
    const std::vector<std::string> pinned = Favorites::pinnedPaths();
    EXPECT_NE(std::find(pinned.begin(), pinned.end(), folder), pinned.end());
    clearStore();
}
