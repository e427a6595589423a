/*
 * Drives the window list at the end of a menu through one scenario, with real windows on screen.
 * The test opens a tool window and a viewer beside the main window, triggers their menu items,
 * then closes both. After each change it reads the menu afresh through a helper that pops it up
 * and hides it. Window activation is asynchronous, so each switch is waited for before the next
 * check.
 */
#include "support/EventWait.h"
#include "AppFixture.h"
#include "MenuItems.h"
#include "app/MainController.h"
#include "app/MainWindow.h"
#include "support/TestLanguage.h"
#include "tools/NetworkWindow.h"
#include "tools/ToolWindow.h"
#include "viewer/ViewerWindow.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QMenu* windowMenu(MainController& c)
{
    return menuOf(c, "minimize");
}

// Opens the menu as a click on the bar does, reads its window list (the items
// after the last separator) and closes it again.
struct Listed {
    QStringList titles;
    QStringList checked;
    // Still owned by the menu; kept in list order so that an index into titles also picks the
    // action to trigger.
    std::vector<QAction*> items;
};
Listed openAndRead(QMenu* menu)
{
    // popup() returns at once, where exec() would block, and emits aboutToShow, on which a menu
    // can refresh its items.
    menu->popup(QPoint(0, 0));
    Listed out;
    const QList<QAction*> actions = menu->actions();
    // Ends just past the last separator; with no separator it stays 0 and the whole menu is read.
    qsizetype first = 0;
    for (qsizetype i = 0; i < actions.size(); ++i)
        if (actions[i]->isSeparator())
            first = i + 1;
    for (qsizetype i = first; i < actions.size(); ++i) {
        out.titles << actions[i]->text();
        if (actions[i]->isChecked())
            out.checked << actions[i]->text();
        out.items.push_back(actions[i]);
    }
    menu->hide();
    return out;
}

} // namespace

TEST(WindowMenu, ListsTheOpenWindowsAndRaisesTheOneChosen)
{
    AppFixture f;
    const std::string folder = f.dir("A");
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const std::string image = folder + "/red & blue.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(image)));

    MainController& c = f.start({folder, f.dir("B")});
    c.window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(c.window()));
    QMenu* menu = windowMenu(c);
    ASSERT_NE(menu, nullptr);
    Listed listed = openAndRead(menu);
    EXPECT_EQ(listed.titles, QStringList{QStringLiteral("Tarvelo")});
    EXPECT_EQ(listed.checked, QStringList{QStringLiteral("Tarvelo")});

    // Opened before the viewer, so it takes index 1 and the viewer index 2.
    NetworkWindow::show({});
    ASSERT_EQ(ToolWindow::open().size(), 1u);
    ToolWindow* network = ToolWindow::open().front();
    ViewerWindow* viewer = ViewerWindow::show({image}, image);
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
    // The tick is expected on the active window, so the main window must be active again before
    // the menu is read.
    c.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(c.window()));

    // Oldest first after the main window; a file name's "&" is shown as it is.
    listed = openAndRead(menu);
    // Qt takes a single "&" in an action's text as a mnemonic mark, so a literal one must be
    // doubled.
    EXPECT_EQ(listed.titles, (QStringList{QStringLiteral("Tarvelo"), QStringLiteral("Réseau"),
                                          QStringLiteral("red && blue.png")}));
    EXPECT_EQ(listed.checked, QStringList{QStringLiteral("Tarvelo")});

    // Choosing a window brings it to the front with the keyboard.
    listed.items[1]->trigger();
    EXPECT_TRUE(QTest::qWaitForWindowActive(network));
    EXPECT_EQ(QApplication::activeWindow(), network);

    // A minimized viewer comes back.
    viewer->showMinimized();
    QCoreApplication::processEvents();
    c.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(c.window()));
    listed = openAndRead(menu);
    // Stops the test here if the viewer is not listed, since items[2] would then be out of range.
    ASSERT_EQ(listed.items.size(), 3u);
    listed.items[2]->trigger();
    EXPECT_TRUE(QTest::qWaitForWindowActive(viewer));
    EXPECT_FALSE(viewer->isMinimized());

    // A closed window leaves the list.
    network->close();
    viewer->close();
    QCoreApplication::processEvents();
    c.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(c.window()));
    EXPECT_EQ(openAndRead(menu).titles, QStringList{QStringLiteral("Tarvelo")});
}
