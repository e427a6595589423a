#include "support/EventWait.h"
#include "app/MainController.h"
#include "app/MainWindow.h"
#include "core/Settings.h"
#include "pane/FilePane.h"
#include "pane/PaneTabs.h"
#include "pane/TabItemView.h"

#include <QDir>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <sys/stat.h>

TEST(TabRow, ThirtyTabsNeverWidenTheWindowAndTheirChipsShrinkFirst)
{
    for (const char* key : {"LeftTabs", "LeftTab", "RightTabs", "RightTab", "Panes", "TarveloMain", "TarveloPanes"})
        Settings::set(QString::fromLatin1(key), QVariant());
    QTemporaryDir tmp;
    QStringList saved;
    for (int i = 0; i < 30; ++i) {
        const std::string folder = tmp.path().toStdString() + "/folder with a long name " + std::to_string(i);
        ::mkdir(folder.c_str(), 0755);
        saved << QString::fromStdString(folder);
    }
    // The window's minimum with one tab on each side.
    int oneTabMinimum = 0;
    {
        MainController one({saved.front().toStdString()});
        ASSERT_TRUE(waitForEvents([&] { return one.tabsRestored(); }, 10000));
        ASSERT_TRUE(waitForEvents([&] { return one.tabSets()[0]->current()->currentPath == saved.front().toStdString(); }, 10000));
        QCoreApplication::processEvents();
        oneTabMinimum = one.window()->minimumSizeHint().width();
    }
    Settings::set(QStringLiteral("LeftTabs"), saved);
    MainController c;
    ASSERT_TRUE(waitForEvents([&] { return c.tabsRestored(); }, 10000));
    PaneTabs* left = c.tabSets()[0];
    PaneTabs* right = c.tabSets()[1];
    ASSERT_EQ(left->panes().size(), 30u);
    ASSERT_TRUE(waitForEvents([&] { return left->panes().back()->currentPath == saved.back().toStdString(); }, 10000));
    c.window()->resize(1280, 780);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c.window()));
    QCoreApplication::processEvents();

    EXPECT_LE(c.window()->minimumSizeHint().width(), oneTabMinimum);
    EXPECT_EQ(c.window()->width(), 1280);
    // The other side keeps its half.
    EXPECT_GE(right->width(), 600);
    EXPECT_LE(left->width(), 680);

    // Within the side: the "+" stays in view, and the chips took less than they wanted.
    QToolButton* plus = left->findChild<QToolButton*>(QString(), Qt::FindDirectChildrenOnly);
    for (QToolButton* button : left->findChildren<QToolButton*>())
        if (button->accessibleName() == QStringLiteral("Nouvel onglet") || button->accessibleName() == QStringLiteral("New tab"))
            plus = button;
    ASSERT_NE(plus, nullptr);
    const QRect plusInSet(plus->mapTo(left, QPoint(0, 0)), plus->size());
    EXPECT_TRUE(left->rect().contains(plusInSet)) << plusInSet.x() << " " << plusInSet.width();
    TabItemView* firstChip = nullptr;
    for (TabItemView* chip : left->findChildren<TabItemView*>())
        if (!firstChip || chip->x() < firstChip->x())
            firstChip = chip;
    ASSERT_NE(firstChip, nullptr);
    EXPECT_LT(firstChip->width(), firstChip->sizeHint().width());
    EXPECT_GE(firstChip->width(), firstChip->minimumSizeHint().width());
    for (const char* key : {"LeftTabs", "LeftTab"})
        Settings::set(QString::fromLatin1(key), QVariant());
}
