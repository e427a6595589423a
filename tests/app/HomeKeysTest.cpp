#include "AppFixture.h"
#include "app/MainWindow.h"
#include "pane/HomeTile.h"
#include "pane/HomeView.h"
#include "pane/PaneAddressBar.h"
#include "pane/PaneTabs.h"
#include "support/EventWait.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The home screen of the left side with the keyboard, in a window on screen.
struct HomeWindow {
    AppFixture f{{"LeftTabs", "LeftTab"}};
    std::string folder = f.dir("work");
    MainController* c = nullptr;
    FilePane* left = nullptr;
    HomeView* home = nullptr;

    HomeWindow()
    {
        Settings::set(QStringLiteral("LeftTabs"), QStringList{QString::fromStdString(folder)});
        c = &f.start({});
        left = c->tabSets()[0]->current();
        c->window()->resize(1200, 800);
        c->window()->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(c->window()));
        QApplication::setActiveWindow(c->window());
        // The folder first, then the home screen: the history holds the way back.
        left->navigate(FilePane::homePath, true);
        home = left->homeView();
        EXPECT_TRUE(waitForEvents([&] { return !home->sections().empty(); }, 10000));
        c->setActive(left);
        left->focusList();
        EXPECT_TRUE(waitForEvents([&] { return home->hasFocus(); }, 5000));
    }
    // A key sent where the keyboard is, as a user's key lands.
    void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWidget* target = QApplication::focusWidget();
        ASSERT_TRUE(target);
        QTest::keyClick(target, Qt::Key(key), mods);
    }
};

} // namespace

TEST(HomeKeys, TheArrowsMoveAVisibleFocusAndReturnOpensTheTile)
{
    HomeWindow w;
    HomeTile* first = w.home->keyTile();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->keyFocus()) << "no tile shows the keyboard";
    w.press(Qt::Key_Right);
    HomeTile* second = w.home->keyTile();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_FALSE(first->keyFocus());
    EXPECT_TRUE(second->keyFocus());
    w.press(Qt::Key_Left);
    EXPECT_EQ(w.home->keyTile(), first);
    // Down goes to the row below, Up comes back.
    w.press(Qt::Key_Down);
    EXPECT_GT(w.home->keyTile()->geometry().top(), first->geometry().top());
    w.press(Qt::Key_Up);
    EXPECT_EQ(w.home->keyTile()->geometry().top(), first->geometry().top());

    // The first place is the home folder: Return shows it in the pane.
    w.press(Qt::Key_Home);
    ASSERT_EQ(w.home->keyTile()->title(), w.home->sections()[HomeView::placesSection].tiles.front()->title());
    w.press(Qt::Key_Return);
    EXPECT_TRUE(entered(w.left, QDir::homePath().toStdString()));
}

TEST(HomeKeys, WindowKeysWorkOnTheHomeScreen)
{
    HomeWindow w;
    // Backspace leaves the home screen for the folder shown before it.
    w.press(Qt::Key_Backspace);
    EXPECT_TRUE(entered(w.left, w.folder));
    w.left->navigate(FilePane::homePath, true);
    w.left->focusList();
    ASSERT_TRUE(waitForEvents([&] { return w.home->hasFocus(); }, 5000));

    // Tab: the other side.
    FilePane* right = w.c->tabSets()[1]->current();
    w.press(Qt::Key_Tab);
    EXPECT_EQ(w.c->activePane(), right);
    w.press(Qt::Key_Tab);
    EXPECT_EQ(w.c->activePane(), w.left);
    ASSERT_TRUE(waitForEvents([&] { return w.home->hasFocus(); }, 5000));

    // Ctrl+L and F4: the address box.
    w.press(Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(waitForEvents([&] { return w.left->addressBar().addressBox()->hasFocus(); }, 2000));
    w.left->focusList();
    ASSERT_TRUE(waitForEvents([&] { return w.home->hasFocus(); }, 5000));
    w.press(Qt::Key_F4);
    EXPECT_TRUE(waitForEvents([&] { return w.left->addressBar().addressBox()->hasFocus(); }, 2000));
    w.left->focusList();
    ASSERT_TRUE(waitForEvents([&] { return w.home->hasFocus(); }, 5000));

    // Alt+Left goes back, Alt+Right forward again.
    w.press(Qt::Key_Left, Qt::AltModifier);
    EXPECT_TRUE(entered(w.left, w.folder));
    w.left->focusList();
    w.press(Qt::Key_Right, Qt::AltModifier);
    EXPECT_TRUE(entered(w.left, FilePane::homePath));
}
