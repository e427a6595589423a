#include "support/EventWait.h"
#include "AppFixture.h"
#include "app/MainController.h"
#include "core/Settings.h"
#include "pane/FilePane.h"
#include "pane/NavPane.h"
#include "pane/PaneTabs.h"

#include <QDir>
#include <QListWidget>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The application fixture; the side panel's own settings are given back after each test.
struct NavFixture : AppFixture {
    NavFixture() : AppFixture({"NavWidth"}) {}
    ~NavFixture()
    {
        for (const char* key : {"NavPane", "NavWidth"})
            Settings::set(QString::fromLatin1(key), QVariant());
    }
};

} // namespace

TEST(MainControllerNav, ShownAtTheStoredWidthAndStoredWhenHidden)
{
    NavFixture f;
    Settings::set("NavWidth", 230);
    MainController c;
    EXPECT_FALSE(c.navShown()) << "hidden on a first start";
    c.showNav(true);
    EXPECT_EQ(Settings::value("NavPane"), QVariant(true));
    ASSERT_TRUE(waitForEvents([&] { return c.mainSplit()->sizes().value(0) == 230; }, 5000))
        << c.mainSplit()->sizes().value(0);
    c.mainSplit()->setSizes({260, c.mainSplit()->width() - 261});
    c.showNav(false);
    EXPECT_EQ(Settings::value("NavPane"), QVariant(false));
    EXPECT_EQ(Settings::getInt("NavWidth", 0), 260);
    // Shown again: the same width.
    c.showNav(true);
    ASSERT_TRUE(waitForEvents([&] { return c.mainSplit()->sizes().value(0) == 260; }, 5000));
    c.saveSettings();
    EXPECT_EQ(Settings::getInt("NavWidth", 0), 260);
}

TEST(MainControllerNav, AChosenPlaceOpensInTheActivePane)
{
    NavFixture f;
    Settings::set("NavPane", true);
    MainController c;
    ASSERT_TRUE(c.navShown());
    NavPane* nav = c.navPane();
    ASSERT_TRUE(waitForEvents([&] { return nav->table()->count() > 0 && c.tabsRestored(); }, 5000));
    FilePane* active = c.activePane();
    ASSERT_NE(active, nullptr);
    // The first row leads to the home screen.
    QListWidget* table = nav->table();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(0)).center());
    EXPECT_EQ(active->path(), FilePane::homePath);
    nav->onNavigate(f.tmp.path().toStdString());
    ASSERT_TRUE(waitForEvents([&] { return active->path() == f.tmp.path().toStdString(); }, 5000));
    EXPECT_EQ(active->history().back().back(), FilePane::homePath) << "recorded in the pane's history";
}
