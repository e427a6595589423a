#include "support/EventWait.h"
#include "AppFixture.h"
#include "app/MainController.h"
#include "app/MainWindow.h"
#include "pane/FilePane.h"
#include "pane/HomeView.h"
#include "pane/PaneTable.h"
#include "pane/PaneTabs.h"
#include "pane/SizeLookup.h"

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

bool onSide(PaneTabs* side, FilePane* pane)
{
    const auto& panes = side->panes();
    return pane && std::find(panes.begin(), panes.end(), pane) != panes.end();
}

// What the keyboard reaches now: the focused widget of the active window.
QWidget* keyTarget(MainController& c)
{
    QWidget* focus = QApplication::focusWidget();
    return focus ? focus : c.window();
}

// Ctrl+L, the path typed letter by letter, Return: as a user goes somewhere.
void typeAddress(MainController& c, const std::string& path)
{
    QTest::keyClick(keyTarget(c), Qt::Key_L, Qt::ControlModifier);
    QTest::keyClicks(keyTarget(c), QString::fromStdString(path));
    QTest::keyClick(keyTarget(c), Qt::Key_Return);
}

// Counts the focus the other side's widgets receive: the keyboard passing
// through the other side is what makes that side active.
struct FocusVisits : QObject {
    QWidget* side;
    int visits = 0;
    explicit FocusVisits(QWidget* watched) : side(watched) { qApp->installEventFilter(this); }
    ~FocusVisits() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn && watched->isWidgetType() && side->isAncestorOf(static_cast<QWidget*>(watched)))
            ++visits;
        return false;
    }
};

} // namespace

// New tabs, closing a tab and the home screen keep the keyboard on the side it
// was on: the next address typed goes to that side's new page.
TEST(ActiveSide, NewTabCloseTabAndHomeStayOnTheSide)
{
    AppFixture f;
    const std::string left = f.dir("left"), right = f.dir("right");
    const std::string targets[] = {f.dir("one"), f.dir("two"), f.dir("three"), f.dir("four")};
    MainController& c = f.start({left, right});
    c.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(c.window()));
    PaneTabs* leftSide = c.tabSets()[0];
    FilePane* first = leftSide->current();
    first->activate();
    first->focusList();
    ASSERT_TRUE(first->table()->hasFocus());
    FocusVisits otherSide(c.tabSets()[1]);

    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(keyTarget(c), Qt::Key_T, Qt::ControlModifier);
        ASSERT_EQ(leftSide->panes().size(), size_t(2 + i));
        FilePane* made = leftSide->current();
        EXPECT_EQ(c.activePane(), made) << "tab " << i;
        typeAddress(c, targets[i]);
        ASSERT_TRUE(waitForEvents([&] { return made->path() == targets[i]; }, 10000)) << "tab " << i;
        EXPECT_EQ(c.tabSets()[1]->current()->path(), right) << "tab " << i;
        EXPECT_EQ(c.activePane(), made) << "tab " << i;
        EXPECT_TRUE(made->isAncestorOf(QApplication::focusWidget())) << "tab " << i;
    }

    // Ctrl+W closes the left tab; the left side's next page takes the keys.
    QTest::keyClick(keyTarget(c), Qt::Key_W, Qt::ControlModifier);
    ASSERT_EQ(leftSide->panes().size(), 3u);
    EXPECT_TRUE(onSide(leftSide, c.activePane()));
    EXPECT_TRUE(leftSide->current()->isAncestorOf(QApplication::focusWidget()));

    // Ctrl+0 shows the home screen on the left; an address typed there stays left.
    FilePane* shown = leftSide->current();
    QTest::keyClick(keyTarget(c), Qt::Key_0, Qt::ControlModifier);
    ASSERT_EQ(shown->path(), FilePane::homePath);
    EXPECT_EQ(c.activePane(), shown);
    EXPECT_TRUE(shown->isAncestorOf(QApplication::focusWidget()));
    typeAddress(c, targets[3]);
    ASSERT_TRUE(waitForEvents([&] { return shown->path() == targets[3]; }, 10000));
    EXPECT_EQ(c.activePane(), shown);
    EXPECT_TRUE(shown->table()->hasFocus());
    EXPECT_EQ(c.tabSets()[1]->current()->path(), right);
    EXPECT_EQ(otherSide.visits, 0) << "the keyboard passed through the other side";
}

// A change deep inside a listed folder reaches no watch: Refresh measures the
// sizes it showed again, as F3 would.
TEST(RefreshKey, CtrlRMeasuresTheShownFolderSizesAgain)
{
    AppFixture f;
    // Sizes only on request, so the size seen is the one F3 asked for.
    Settings::set(QStringLiteral("AutoSizes"), false);
    const std::string left = f.dir("left");
    f.dir("left/inner");
    f.file(left + "/inner/a", std::string(100, 'a'));
    MainController& c = f.start({left, f.dir("right")});
    c.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(c.window()));
    FilePane* pane = c.tabSets()[0]->current();
    pane->activate();
    pane->focusList();
    ASSERT_TRUE(waitForEvents([&] { return lists(pane, "inner"); }, 10000));
    auto measured = [&](int64_t bytes) {
        const auto info = SizeLookup::get(left + "/inner");
        return info && info->complete && info->bytes == bytes;
    };
    QTest::keyClick(keyTarget(c), Qt::Key_F3);
    ASSERT_TRUE(waitForEvents([&] { return measured(100); }, 10000));

    f.file(left + "/inner/b", std::string(900, 'b'));
    QTest::keyClick(keyTarget(c), Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(waitForEvents([&] { return measured(1000); }, 10000));
}
