/*
 * Drives real main windows holding many tabs on the left side and checks the row of chips: it must
 * not widen the window, its chips must stay readable, and each tab must be reachable by mouse.
 * Tabs come either from the stored "LeftTabs" list, which has to be set before the controller is
 * built, or from the "newTab" command. Sizes and visible regions are read only once the window is
 * exposed and pending events have run, since the layout settles through events.
 */
#include "support/EventWait.h"
#include "AppFixture.h"
#include "app/Commands.h"
#include "app/MainController.h"
#include "app/MainWindow.h"
#include "core/Settings.h"
#include "pane/FilePane.h"
#include "pane/PaneTabs.h"
#include "pane/TabItemView.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QTimer>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <sys/stat.h>

TEST(TabRow, ThirtyTabsNeverWidenTheWindowAndTheirChipsShrinkFirst)
{
    // Tabs or a layout left in the settings by another test would change both measurements, so
    // each key is cleared first.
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
        // The inner scope destroys this controller before the one with thirty tabs is built; only
        // the measured width outlives it.
        MainController one({saved.front().toStdString()});
        ASSERT_TRUE(waitForEvents([&] { return one.tabsRestored(); }, 10000));
        ASSERT_TRUE(waitForEvents([&] { return one.tabSets()[0]->current()->path() == saved.front().toStdString(); }, 10000));
        QCoreApplication::processEvents();
        oneTabMinimum = one.window()->minimumSizeHint().width();
    }
    // Stored only now, so that the one-tab controller above could not pick the list up.
    Settings::set(QStringLiteral("LeftTabs"), saved);
    MainController c;
    ASSERT_TRUE(waitForEvents([&] { return c.tabsRestored(); }, 10000));
    PaneTabs* left = c.tabSets()[0];
    PaneTabs* right = c.tabSets()[1];
    ASSERT_EQ(left->panes().size(), 30u);
    // The last pane's path is waited for as well, so the measurements start with its folder
    // entered.
    ASSERT_TRUE(waitForEvents([&] { return left->panes().back()->path() == saved.back().toStdString(); }, 10000));
    c.window()->resize(1280, 780);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c.window()));
    QCoreApplication::processEvents();

    EXPECT_LE(c.window()->minimumSizeHint().width(), oneTabMinimum);
    EXPECT_EQ(c.window()->width(), 1280);
    // The other side keeps its half.
    EXPECT_GE(right->width(), 600);
    // Half of 1280 is 640, so the bounds 600 and 680 allow each side 40 pixels for the splitter
    // and margins.
    EXPECT_LE(left->width(), 680);

    // Within the side: the "+" stays in view, and the chips took less than they wanted.
    QToolButton* plus = left->findChild<QToolButton*>(QString(), Qt::FindDirectChildrenOnly);
    // The button is known by its accessible name, in French or English according to the language
    // of the run.
    for (QToolButton* button : left->findChildren<QToolButton*>())
        if (button->accessibleName() == QStringLiteral("Nouvel onglet") || button->accessibleName() == QStringLiteral("New tab"))
            plus = button;
    ASSERT_NE(plus, nullptr);
    // The button's own rectangle starts at its own origin, so its corner is mapped into the tab
    // set before the two are compared.
    const QRect plusInSet(plus->mapTo(left, QPoint(0, 0)), plus->size());
    EXPECT_TRUE(left->rect().contains(plusInSet)) << plusInSet.x() << " " << plusInSet.width();
    TabItemView* firstChip = nullptr;
    // findChildren follows the object tree, not the order on screen, so the leftmost chip is found
    // by its x.
    for (TabItemView* chip : left->findChildren<TabItemView*>())
        if (!firstChip || chip->x() < firstChip->x())
            firstChip = chip;
    ASSERT_NE(firstChip, nullptr);
    // Narrower than its hint shows that the chip gave way, and the next check that it stopped at
    // its minimum.
    EXPECT_LT(firstChip->width(), firstChip->sizeHint().width());
    EXPECT_GE(firstChip->width(), firstChip->minimumSizeHint().width());
    for (const char* key : {"LeftTabs", "LeftTab"})
        Settings::set(QString::fromLatin1(key), QVariant());
}

TEST(TabRow, TwelveTabsOnASideEachShowTheStartOfTheirTitleAndTheCurrentChipWhole)
{
    AppFixture f;
    const QString title = QStringLiteral("Quarterly reports and invoices");
    const std::string folder = f.dir(title.toStdString());
    MainController& c = f.start({folder, f.dir("B")});
    c.window()->resize(1280, 780);
    c.window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c.window()));
    PaneTabs* left = c.tabSets()[0];
    while (left->panes().size() < 12) {
        // The command works on the active side, so the left one is made active before each new
        // tab.
        c.setActive(left->current());
        c.commands()->run("newTab");
        ASSERT_TRUE(waitForEvents([&] { return left->current()->path() == folder; }, 10000));
    }
    QCoreApplication::processEvents();
    const std::vector<FilePane*> panes = left->panes();

    auto check = [&](const char* when) {
        int seen = 0;
        for (TabItemView* chip : left->findChildren<TabItemView*>()) {
            // A chip scrolled or clipped out of the row has an empty visible region and has no
            // text to judge.
            if (chip->visibleRegion().isEmpty())
                continue;
            ++seen;
            const QString shown = chip->shownText();
            // Either the whole title is shown, or at least its first readableStart characters with
            // an ellipsis (U+2026) at the end.
            EXPECT_TRUE(shown == title
                        || (shown.startsWith(title.left(TabItemView::readableStart)) && shown.endsWith(QChar(0x2026))))
                << when << ": " << shown.toStdString();
        }
        // The row shows several chips, not one squeezed to fit.
        EXPECT_GE(seen, 4) << when;
        // The current tab's chip is whole in the row.
        TabItemView* current = nullptr;
        for (TabItemView* chip : left->findChildren<TabItemView*>())
            if (chip->isSelected())
                current = chip;
        ASSERT_NE(current, nullptr) << when;
        // Equality with the full rectangle means that no edge of the chip is cut off or covered.
        EXPECT_EQ(current->visibleRegion(), QRegion(current->rect())) << when;
    };
    check("last tab current");

    // A click on the first chip in view makes its tab current; the row still reads.
    TabItemView* firstShown = nullptr;
    for (TabItemView* chip : left->findChildren<TabItemView*>())
        if (!chip->visibleRegion().isEmpty() && (!firstShown || chip->x() < firstShown->x()))
            firstShown = chip;
    ASSERT_NE(firstShown, nullptr);
    QTest::mouseClick(firstShown, Qt::LeftButton, {}, QPoint(10, firstShown->height() / 2));
    QCoreApplication::processEvents();
    EXPECT_TRUE(firstShown->isSelected());
    // The last tab was current until the click, so this shows that the selection moved in the pane
    // set and not just on the chip.
    EXPECT_NE(left->current(), panes.back());
    check("a chip clicked");
}

// Twelve tabs on a side: the chips that have no room are listed by the "…"
// button, so every tab is one or two clicks away.
TEST(TabRow, EveryTabIsReachedWithTheMouseThroughItsChipOrTheHiddenList)
{
    AppFixture f({"LeftTabs", "LeftTab"});
    QStringList saved;
    // The number makes each title distinct, which matters below where a menu entry is found by its
    // exact text.
    for (int i = 0; i < 12; ++i)
        saved << QString::fromStdString(f.dir("folder with a long name " + std::to_string(i)));
    Settings::set(QStringLiteral("LeftTabs"), saved);
    MainController c;
    ASSERT_TRUE(settled(c));
    PaneTabs* left = c.tabSets()[0];
    ASSERT_EQ(left->panes().size(), 12u);
    c.window()->resize(1200, 780);
    c.window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c.window()));
    QToolButton* more = left->moreButton();
    ASSERT_TRUE(waitForEvents([&] { return more->isVisible(); }, 5000)) << "no way to the tabs out of the row";

    for (FilePane* pane : left->panes()) {
        TabItemView* chip = left->chip(pane);
        // The parent's rectangle and the chip's geometry share the parent's coordinates. A chip
        // only partly inside the row counts as hidden and is sought in the list.
        const QRect row(chip->parentWidget()->rect());
        const QRect place(chip->geometry());
        if (row.contains(place)) {
            QTest::mouseClick(chip, Qt::LeftButton, {}, QPoint(10, chip->height() / 2));
        } else {
            bool picked = false;
            // Queued before the click, because a menu that runs its own event loop would keep the
            // click from returning. The timer then fires inside that loop and picks the entry.
            QTimer::singleShot(0, [&] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                // With no menu open nothing is picked, and the expectation after the wait reports
                // it.
                if (!menu)
                    return;
                for (QAction* item : menu->actions())
                    if (item->text() == chip->title()) {
                        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
                        picked = true;
                        return;
                    }
                // No entry bears the title: the menu is closed so that the test can go on and fail
                // with a message.
                menu->close();
            });
            QTest::mouseClick(more, Qt::LeftButton);
            waitForEvents([&] { return picked; }, 2000);
            EXPECT_TRUE(picked) << chip->title().toStdString() << " is not in the hidden tabs' list";
        }
        EXPECT_TRUE(waitForEvents([&] { return left->current() == pane; }, 2000)) << chip->title().toStdString();
        // The predicate never holds, so this simply runs events for 20 ms; the row can then settle
        // before the next chip's place is read.
        waitForEvents([] { return false; }, 20);
    }
}
