// The list's input on a table, a selection and a recording target: no pane.
#include "pane/PaneInput.h"
#include "pane/PaneModel.h"
#include "pane/PaneSelection.h"
#include "pane/PaneTable.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <memory>

namespace {

// What the input asked of the pane, one line per call.
struct Calls {
    std::vector<std::string> log;
    // Counts refused keys as well as taken ones, so a test can tell that a key never reached the
    // map.
    int mapped = 0; // keys offered to the key map
    int usedKey = Qt::Key_F2; // the one key the map takes
};

// Turns each call into a line of text, so a test compares what was asked and in which order with
// one vector. The input owns the recorder, therefore the results live in a `Calls` outside it,
// which the test can read directly.
class Recorder final : public PaneInputTarget {
public:
    explicit Recorder(Calls& calls) : calls_(calls) {}
    void activate() override { calls_.log.push_back("activate"); }
    bool mapKey(QKeyEvent* event) override
    {
        ++calls_.mapped;
        // Only `usedKey` is reported as taken. Every other key is refused, which lets the input go
        // on to its own handling.
        return event->key() == calls_.usedKey;
    }
    void copySelection(bool cut) override { calls_.log.push_back(cut ? "cut" : "copy"); }
    void paste() override { calls_.log.push_back("paste"); }
    void goUp() override { calls_.log.push_back("up"); }
    void otherMouse(Qt::MouseButton button, const QPoint&) override
    {
        calls_.log.push_back("mouse " + std::to_string(int(button)));
    }
    // The step is cut to a whole number: 1.0 is logged as "zoom 1", 0.5 would be "zoom 0".
    void zoomFont(double step) override { calls_.log.push_back("zoom " + std::to_string(int(step))); }
    bool dropEvent(QEvent*) override
    {
        calls_.log.push_back("drop");
        return true;
    }
    void popupRows(const QPoint&) override { calls_.log.push_back("menu"); }

private:
    Calls& calls_;
};

// Wires a real model, table and selection to the input under test, with four rows: alpha 0, beta
// 1, gamma 2, delta 3. Tests send events straight to the table or its viewport; sendEvent delivers
// them before it returns, so the log and the selection can be checked on the next line.
class PaneInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FileItems rows;
        for (const char* name : {"alpha", "beta", "gamma", "delta"})
            rows.push_back(std::make_shared<FileItem>(name, std::string("/x/") + name, false, false, false, false,
                                                      0, Timestamp::fromSeconds(0)));
        model.setRows(std::move(rows));
        table.setModel(&model);
        table.setSelectionBehavior(QAbstractItemView::SelectRows);
        table.setSelectionMode(QAbstractItemView::ExtendedSelection);
        table.setAcceptDrops(true);
        // Has to follow `setModel`, which gives the table a new selection model; one fetched
        // earlier would not be the one the table uses.
        selection = std::make_unique<PaneSelection>(model, *table.selectionModel());
        table.setCursor(selection.get());
        input = std::make_unique<PaneInput>(table, *selection, std::make_unique<Recorder>(calls));
        // The size and the showing give the rows a layout, which the points computed below depend
        // on.
        table.resize(500, 300);
        table.show();
    }

    std::vector<std::string> selectedNames() const
    {
        std::vector<std::string> out;
        for (const FileItemPtr& item : selection->selectedItems())
            out.push_back(item->name);
        return out;
    }
    // The vertical middle of the row, in viewport coordinates, so rounding at a row's edge cannot
    // hit its neighbour.
    QPoint rowPoint(int row) const { return {40, table.rowViewportPosition(row) + table.rowHeight(row) / 2}; }
    // Row 3 is the last one, so 40 pixels under its lower edge is empty viewport. A fifth row in
    // SetUp would break this.
    QPoint belowRows() const { return {40, table.rowViewportPosition(3) + table.rowHeight(3) + 40}; }
    void mouse(QEvent::Type type, const QPoint& at, Qt::MouseButton button,
               Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // Follows Qt's convention: `buttons()` is the state after the event, so a release holds
        // none, while a move names no button of its own but still reports the held one. Without
        // the held button a move would not read as a drag.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, at, table.viewport()->mapToGlobal(at),
                          type == QEvent::MouseMove ? Qt::NoButton : button, held, mods);
        // An item view gets its mouse events through the viewport, not the table widget itself.
        QApplication::sendEvent(table.viewport(), &event);
    }

    // Members are destroyed in reverse order: the input goes first, then the calls its recorder
    // refers to, then the selection, the table and the model. Moving one up or down can leave a
    // dangling reference.
    PaneModel model;
    PaneTable table;
    std::unique_ptr<PaneSelection> selection;
    Calls calls;
    std::unique_ptr<PaneInput> input;
};

TEST_F(PaneInputTest, KeysGoToTheMapThenTheClipboardThenTypeSelect)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        QString text;
        // Calls expected after the map has refused the key; empty when the map took it or nothing
        // was asked.
        std::vector<std::string> log;
        std::vector<std::string> selected;
    };
    const Case cases[] = {
        {Qt::Key_F2, Qt::NoModifier, {}, {}, {}}, // the map's: nothing else sees it
        {Qt::Key_C, Qt::ControlModifier, {}, {"copy"}, {}},
        {Qt::Key_X, Qt::ControlModifier, {}, {"cut"}, {}},
        {Qt::Key_V, Qt::ControlModifier, {}, {"paste"}, {}},
        // Shift+Delete is Qt's Cut on X11, but here the permanent delete: never a cut.
        {Qt::Key_Delete, Qt::ShiftModifier, {}, {}, {}},
        {Qt::Key_G, Qt::NoModifier, QStringLiteral("g"), {}, {"gamma"}},
        {Qt::Key_D, Qt::AltModifier, QStringLiteral("d"), {}, {}}, // with Alt: no type-select
    };
    for (const Case& c : cases) {
        // Each case starts with nothing selected and an empty log, so a result left by the one
        // before cannot pass for its own.
        selection->clear();
        calls.log.clear();
        const int mappedBefore = calls.mapped;
        QKeyEvent press(QEvent::KeyPress, c.key, c.mods, c.text);
        QApplication::sendEvent(&table, &press);
        // Exactly one offer per press, for the key the map takes as well as for those it refuses.
        EXPECT_EQ(calls.mapped, mappedBefore + 1) << c.key;
        EXPECT_EQ(calls.log, c.log) << c.key;
        EXPECT_EQ(selectedNames(), c.selected) << c.key;
    }
}

TEST_F(PaneInputTest, KeysLeftToTheTableStartFromTheCursor)
{
    // Shift+Down from row 2 must give rows 2 and 3. A table starting from a current row of its own
    // would select another range.
    selection->setCursor(2);
    QTest::keyClick(&table, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(selectedNames(), (std::vector<std::string>{"gamma", "delta"}));
    EXPECT_EQ(selection->cursor(), 3);
}

TEST_F(PaneInputTest, ARenameUnderWayKeepsEveryKey)
{
    // Lets `edit` open an editor on beta's name, whatever triggers the table has by default.
    table.setEditTriggers(QAbstractItemView::AllEditTriggers);
    table.edit(model.index(1, PaneModel::Name));
    ASSERT_TRUE(table.isEditing());
    const int before = calls.mapped;
    // The two keys cover both routes: F2 is the one the map would take, and Ctrl+C would log
    // "copy". Neither may leave a trace while the editor is open.
    QKeyEvent f2(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
    QApplication::sendEvent(&table, &f2);
    QKeyEvent c(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QApplication::sendEvent(&table, &c);
    EXPECT_EQ(calls.mapped, before);
    EXPECT_TRUE(calls.log.empty());
}

TEST_F(PaneInputTest, FocusPressesWheelAndDrops)
{
    QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(&table, &in);
    EXPECT_EQ(calls.log, std::vector<std::string>{"activate"});

    calls.log.clear();
    // With alpha selected, a right press on gamma that changed the selection would show at once.
    selection->selectRows({0});
    // A right press only activates: the selection is fixed when the menu opens.
    mouse(QEvent::MouseButtonPress, rowPoint(2), Qt::RightButton);
    EXPECT_EQ(selectedNames(), std::vector<std::string>{"alpha"});
    mouse(QEvent::MouseButtonPress, rowPoint(1), Qt::BackButton);
    mouse(QEvent::MouseButtonPress, rowPoint(1), Qt::ForwardButton);
    // A double click outside the rows goes up.
    mouse(QEvent::MouseButtonDblClick, belowRows(), Qt::LeftButton);
    // Read in order: "activate" is the right press, the two extra buttons report only themselves,
    // and the double click activates before it goes up.
    EXPECT_EQ(calls.log, (std::vector<std::string>{"activate", "mouse " + std::to_string(int(Qt::BackButton)),
                                                   "mouse " + std::to_string(int(Qt::ForwardButton)),
                                                   "activate", "up"}));

    calls.log.clear();
    const QPoint at = rowPoint(1);
    // An angle of 120 is one notch of an ordinary wheel, and with Ctrl it comes out as a step of
    // 1. The plain notch sent after it must leave no line in the log.
    QWheelEvent zoom(at, table.viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                     Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(table.viewport(), &zoom);
    QWheelEvent scroll(at, table.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(table.viewport(), &scroll);
    QMimeData data;
    // Entering the viewport is enough to reach `dropEvent` in the target; no actual drop is sent.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table.viewport(), &enter);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"zoom 1", "drop"}));
}

TEST_F(PaneInputTest, TheMenuFixesTheSelectionFirst)
{
    struct Case {
        const char* name;
        QContextMenuEvent::Reason reason;
        int row; // under the pointer, -1 below the rows
        std::vector<std::string> selected;
    };
    // Before each: beta and delta selected, the cursor on alpha.
    const Case cases[] = {
        {"on a selected row: the selection stays", QContextMenuEvent::Mouse, 3, {"beta", "delta"}},
        {"on another row: that row alone", QContextMenuEvent::Mouse, 2, {"gamma"}},
        {"below the rows: nothing", QContextMenuEvent::Mouse, -1, {}},
        {"from the keyboard: the cursor row", QContextMenuEvent::Keyboard, -1, {"alpha"}},
    };
    for (const Case& c : cases) {
        // Rows first, cursor second: alpha then has the cursor whatever selecting did to it. The
        // first case also relies on `setCursor` leaving beta and delta selected.
        selection->selectRows({1, 3});
        selection->setCursor(0);
        calls.log.clear();
        // The last two cases share the same point below the rows, so only the reason tells them
        // apart: the mouse clears the selection, the keyboard takes the cursor's row.
        const QPoint at = c.row < 0 ? belowRows() : rowPoint(c.row);
        QContextMenuEvent menu(c.reason, at, table.viewport()->mapToGlobal(at));
        QApplication::sendEvent(table.viewport(), &menu);
        EXPECT_EQ(selectedNames(), c.selected) << c.name;
        // The pane is activated before the menu opens, once each.
        EXPECT_EQ(calls.log, (std::vector<std::string>{"activate", "menu"})) << c.name;
    }
}

TEST_F(PaneInputTest, TheRubberBandSelectsTheRowsItTouches)
{
    struct Case {
        const char* name;
        Qt::KeyboardModifiers mods;
        // The row where the drag ends, or -1 to stay at the starting point. Ending on row 2 from
        // below crosses row 3 as well, hence gamma and delta.
        int toRow;
        std::vector<std::string> selected;
        int cursor; // the last selected row, or where it was
    };
    // Before each: alpha selected; the band starts below the rows.
    const Case cases[] = {
        {"up to gamma", Qt::NoModifier, 2, {"gamma", "delta"}, 3},
        {"with Ctrl: added to the selection", Qt::ControlModifier, 2, {"alpha", "gamma", "delta"}, 3},
        {"a click without a drag: nothing", Qt::NoModifier, -1, {}, 0},
        {"a click with Ctrl keeps the selection", Qt::ControlModifier, -1, {"alpha"}, 0},
    };
    for (const Case& c : cases) {
        // Alpha lies outside the band in each case, so it shows whether the old selection was
        // dropped or, with Ctrl, kept.
        selection->selectRows({0});
        const QPoint from = belowRows();
        const QPoint to = c.toRow < 0 ? from : rowPoint(c.toRow);
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, c.mods);
        // Sent even when `to` equals `from`: a move that covers no distance has to count as a
        // click, not as a band.
        mouse(QEvent::MouseMove, to, Qt::LeftButton, c.mods);
        mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, c.mods);
        EXPECT_EQ(selectedNames(), c.selected) << c.name;
        EXPECT_EQ(selection->cursor(), c.cursor) << c.name;
    }
}

} // namespace
