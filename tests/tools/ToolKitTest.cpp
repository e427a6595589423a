/*
 * Checks the table and the window that the tools are built from: what SimpleTable answers for each
 * Qt role, and how ToolWindow handles its frame, its list of open windows and its close callback.
 * The tests drive real widgets, so they wait for a window to be exposed before relying on its
 * geometry or clicking in it. Two pieces of state outlive a single window: the list behind
 * ToolWindow::open(), which the fixture clears after its tests, and the Settings entry under the
 * window's name, which carries the frame from one window to the next.
 */
#include "core/Settings.h"
#include "support/EventWait.h"
#include "tools/SimpleTable.h"
#include "tools/ToolWindow.h"
#include "tools/UI.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct Cell {
    int row;
    int column;
    QString text;
};

TEST(SimpleTable, CellsColoursAndBoldFollowTheRows)
{
    SimpleTable table({{QStringLiteral("A"), 50}, {QStringLiteral("B"), 60}, {QStringLiteral("C"), 70}});
    // One row is shorter than the three columns and one is longer; neither may change the column
    // count.
    table.model().setRows({{QStringLiteral("a0")},
                           {QStringLiteral("a1"), QStringLiteral("b1"), QStringLiteral("c1"), QStringLiteral("d1")}});
    // Row 7 here and row 9 below lie past the two rows, so colours and bold for absent rows must
    // be tolerated.
    table.model().setColors({{1, Qt::red}, {7, Qt::blue}});
    table.model().setBold({0, 9});
    const QAbstractItemModel& m = table.model();
    ASSERT_EQ(m.rowCount(), 2);
    ASSERT_EQ(m.columnCount(), 3); // a fourth text has no column
    for (const Cell& c : {Cell{0, 0, "a0"}, Cell{0, 1, ""}, Cell{0, 2, ""}, Cell{1, 2, "c1"}})
        EXPECT_EQ(m.data(m.index(c.row, c.column), Qt::DisplayRole).toString(), c.text) << c.row << "," << c.column;
    EXPECT_EQ(m.data(m.index(1, 0), Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    // An invalid variant, not a default colour, leaves the choice to the view's own palette.
    EXPECT_FALSE(m.data(m.index(0, 0), Qt::ForegroundRole).isValid());
    // Bold is set by row, so it also covers column 1 of row 0, where the row has no text.
    EXPECT_TRUE(m.data(m.index(0, 1), Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(m.data(m.index(1, 1), Qt::FontRole).isValid());
    EXPECT_EQ(m.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("B"));
    EXPECT_EQ(table.view()->columnWidth(0), 50);
    EXPECT_EQ(table.view()->textElideMode(), Qt::ElideMiddle);
    EXPECT_TRUE(table.view()->horizontalHeader()->stretchLastSection());

    // Appending is one insertion at the end; earlier rows keep their texts.
    int inserted = 0;
    // Both rows must arrive in one signal: first 2 and last 3 give 3 - 2 + 1 = 2. Two separate
    // signals would also add up to 2, but the second would start at 3 and fail the check on first.
    QObject::connect(&table.model(), &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first, int last) {
        inserted += last - first + 1;
        EXPECT_EQ(first, 2);
    });
    table.model().appendRows({{QStringLiteral("x")}, {QStringLiteral("y")}});
    EXPECT_EQ(inserted, 2);
    EXPECT_EQ(m.data(m.index(3, 0), Qt::DisplayRole).toString(), QStringLiteral("y"));
}

TEST(SimpleTable, DoubleClickReachesOnlyRows)
{
    SimpleTable table({{QStringLiteral("A"), 100}, {QStringLiteral("B"), 100}});
    QTableView* view = table.view();
    // Tall enough to leave blank space under the two rows for the second double-click below.
    view->resize(300, 300);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    table.model().setRows({{QStringLiteral("one"), QStringLiteral("1")}, {QStringLiteral("two"), QStringLiteral("2")}});
    std::vector<int> got;
    table.onDouble = [&](int row) { got.push_back(row); };

    // A real double-click: a click, then the second press that Qt reports as a double-click.
    auto doubleClick = [](QWidget* target, QPoint at) {
        QTest::mouseClick(target, Qt::LeftButton, {}, at);
        QTest::mouseDClick(target, Qt::LeftButton, {}, at);
    };
    // Only this one lands on a row. The next hits the blank area near the bottom of the viewport
    // and the last the column header, so row 1 must be reported exactly once.
    doubleClick(view->viewport(), view->visualRect(table.model().index(1, 1)).center());
    doubleClick(view->viewport(), QPoint(20, view->viewport()->height() - 5));
    doubleClick(view->horizontalHeader()->viewport(), QPoint(20, 5));
    EXPECT_EQ(got, std::vector<int>{1});
}

class ToolWindowTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (ToolWindow* w : ToolWindow::open())
            w->close();
        // Deferred deletes normally wait for an event loop, and none runs between tests; sending
        // them here frees the closed windows before the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TEST_F(ToolWindowTest, CentredWithoutSavedFrameThenBackWhereLeft)
{
    const QString name = QStringLiteral("TarveloKitTest");
    // Clears any frame stored under this name, which would otherwise decide the position instead
    // of the centring.
    Settings::set(name, QVariant());
    ToolWindow* w = ToolWindow::show(QStringLiteral("T"), QSize(300, 200), name, new QLabel(QStringLiteral("x")));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(w->size(), QSize(300, 200));
    // The horizontal and vertical offsets are added: 4 across and 6 down still passes.
    EXPECT_LE((w->frameGeometry().center() - area.center()).manhattanLength(), 10);

    w->move(40, 50);
    w->resize(420, 260);
    // Read back rather than built from 40 and 50, because move() places the outer frame while
    // geometry() leaves the frame out.
    const QRect left = w->geometry();
    w->close();
    ASSERT_TRUE(Settings::getString(name).has_value());

    // The default size is again 300 by 200, so 420 by 260 can only come from the saved frame.
    ToolWindow* again = ToolWindow::show(QStringLiteral("T"), QSize(300, 200), name, new QLabel(QStringLiteral("x")));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(again));
    EXPECT_EQ(again->geometry(), left);
}

TEST_F(ToolWindowTest, TwoWindowsOfOneToolAreIndependent)
{
    int closedFirst = 0;
    int closedSecond = 0;
    // Both windows share one settings name, which must not tie their callbacks or lifetimes
    // together.
    ToolWindow* a = ToolWindow::show(QStringLiteral("A"), QSize(200, 100), QStringLiteral("TarveloKitTwo"), new QLabel);
    ToolWindow* b = ToolWindow::show(QStringLiteral("B"), QSize(200, 100), QStringLiteral("TarveloKitTwo"), new QLabel);
    a->onClose = [&] { ++closedFirst; };
    b->onClose = [&] { ++closedSecond; };
    auto toolA = std::make_unique<QObject>();
    // Becomes null when the object is destroyed, so it can still be watched after its ownership
    // has moved to the window.
    QPointer<QObject> watchA(toolA.get());
    a->keep(std::move(toolA));
    b->keep(std::make_unique<QObject>());
    ASSERT_EQ(ToolWindow::open().size(), 2u);

    a->close();
    // The callback and the list are checked straight after close(), with no events handled in
    // between: both must be up to date when it returns.
    EXPECT_EQ(closedFirst, 1);
    EXPECT_EQ(closedSecond, 0);
    EXPECT_EQ(ToolWindow::open(), std::vector<ToolWindow*>{b});
    // The window and what it kept are freed once the close has been handled.
    EXPECT_TRUE(waitForEvents([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return watchA.isNull();
    }, 2000));
    EXPECT_TRUE(b->isVisible());
    b->close(); // its callback counts into this frame
    EXPECT_EQ(closedSecond, 1);
}

TEST_F(ToolWindowTest, QuittingRunsOnCloseOnce)
{
    int closed = 0;
    ToolWindow* w = ToolWindow::show(QStringLiteral("Q"), QSize(200, 100), QStringLiteral("TarveloKitQuit"), new QLabel);
    w->onClose = [&] { ++closed; };
    // Invoked by name because the signal is private to QCoreApplication. The application itself
    // keeps running, so the state after the handlers can be checked.
    ASSERT_TRUE(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(ToolWindow::open().empty());
    w->close();
    EXPECT_EQ(closed, 1);
}

} // namespace
