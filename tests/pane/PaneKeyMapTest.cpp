// The list's key map on a selection alone: which keys move the cursor, which
// name a command, which are left to the table.
#include "pane/PaneKeyMap.h"
#include "pane/PaneModel.h"
#include "pane/PaneSelection.h"

#include <QItemSelectionModel>
#include <QKeyEvent>
#include <gtest/gtest.h>

namespace {

using Command = PaneKeyMap::Command;

// Sets up ten rows, n0 to n9, with a real selection model and no table behind it. Since map()
// moves the cursor itself, tests check both the returned command and the cursor afterwards.
class PaneKeyMapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FileItems rows;
        for (int i = 0; i < 10; ++i) {
            const std::string name = "n" + std::to_string(i);
            rows.push_back(std::make_shared<FileItem>(name, "/x/" + name, false, false, false, false, 0,
                                                      Timestamp::fromSeconds(0)));
        }
        model.setRows(std::move(rows));
    }
    std::optional<Command> press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, int page = 4)
    {
        // The event goes straight to map(), so no event loop or focus is involved. A nullopt
        // result means the key was not taken.
        const QKeyEvent event(QEvent::KeyPress, key, mods);
        return PaneKeyMap::map(selection, page, event);
    }

    // Keep this order: qtSelection points at model and selection refers to both, so they are built
    // after what they use and destroyed before it.
    PaneModel model;
    QItemSelectionModel qtSelection{&model};
    PaneSelection selection{model, qtSelection};
};

TEST_F(PaneKeyMapTest, CursorKeysMoveWithinTheRowsAndClearTheSelection)
{
    struct Case {
        int start;
        int key;
        int page;
        int expected;
    };
    // A start of -1 is no cursor yet, and Down, Up and PageUp then land on row 0. Moves are
    // clamped to 0..9: PageDown from 8 with a page of 4 would reach 12 and stops at 9.
    const Case cases[] = {
        {-1, Qt::Key_Down, 4, 0}, {-1, Qt::Key_Up, 4, 0},     {2, Qt::Key_Down, 4, 3},    {2, Qt::Key_Up, 4, 1},
        {0, Qt::Key_Up, 4, 0},    {9, Qt::Key_Down, 4, 9},    {5, Qt::Key_Home, 4, 0},    {1, Qt::Key_End, 4, 9},
        {1, Qt::Key_PageDown, 4, 5}, {8, Qt::Key_PageDown, 4, 9}, {6, Qt::Key_PageUp, 4, 2}, {-1, Qt::Key_PageUp, 4, 0},
        {3, Qt::Key_PageDown, 0, 4}, // a page is at least one row
    };
    for (const Case& c : cases) {
        // Row 7 gives the key something to clear. Selecting it also puts the cursor there, so
        // setCursor, which leaves the selection alone, has to follow.
        selection.selectRows({7});
        selection.setCursor(c.start);
        EXPECT_EQ(press(c.key, Qt::NoModifier, c.page), Command::moved) << c.key << " from " << c.start;
        EXPECT_EQ(selection.cursor(), c.expected) << c.key << " from " << c.start;
        EXPECT_TRUE(selection.selectedRows().empty()) << c.key;
    }
    // With a modifier the arrows are the table's (Shift extends the selection).
    selection.setCursor(2);
    EXPECT_EQ(press(Qt::Key_Down, Qt::ShiftModifier), std::nullopt);
    EXPECT_EQ(selection.cursor(), 2);
    // Caps Lock's keypad flag is no modifier.
    EXPECT_EQ(press(Qt::Key_Down, Qt::KeypadModifier), Command::moved);
    EXPECT_EQ(selection.cursor(), 3);
    // An empty list leaves cursor keys to the table.
    model.setRows({});
    EXPECT_EQ(press(Qt::Key_Down), std::nullopt);
}

TEST_F(PaneKeyMapTest, CommandsAndTheKeysLeftToTheTable)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        std::optional<Command> expected;
    };
    // Ctrl or Alt does not stop F3, F6 or Delete here, while Shift turns F8 and Delete into
    // deletePermanently. Qt can report Shift+Tab as Key_Backtab, hence the two Ctrl+Shift rows for
    // previousTab.
    const Case cases[] = {
        {Qt::Key_Return, Qt::NoModifier, Command::open},
        {Qt::Key_Enter, Qt::NoModifier, Command::open},
        {Qt::Key_Return, Qt::ShiftModifier, std::nullopt},
        {Qt::Key_Tab, Qt::NoModifier, Command::otherSide},
        {Qt::Key_Tab, Qt::ControlModifier, Command::nextTab},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, Command::previousTab},
        {Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, Command::previousTab},
        {Qt::Key_Backtab, Qt::ShiftModifier, std::nullopt},
        {Qt::Key_Backspace, Qt::NoModifier, Command::up},
        {Qt::Key_Backspace, Qt::ControlModifier, std::nullopt},
        {Qt::Key_Escape, Qt::NoModifier, Command::cancelDelete},
        {Qt::Key_Escape, Qt::AltModifier, std::nullopt},
        {Qt::Key_F2, Qt::NoModifier, Command::rename},
        {Qt::Key_F3, Qt::ControlModifier, Command::sizes},
        {Qt::Key_F4, Qt::NoModifier, Command::address},
        {Qt::Key_F5, Qt::NoModifier, Command::copy},
        {Qt::Key_F6, Qt::AltModifier, Command::move},
        {Qt::Key_F7, Qt::NoModifier, Command::newFolder},
        {Qt::Key_F8, Qt::NoModifier, Command::trash},
        {Qt::Key_Delete, Qt::ControlModifier, Command::trash},
        {Qt::Key_F8, Qt::ShiftModifier, Command::deletePermanently},
        {Qt::Key_Delete, Qt::ShiftModifier, Command::deletePermanently},
        {Qt::Key_A, Qt::NoModifier, std::nullopt},
        {Qt::Key_C, Qt::ControlModifier, std::nullopt},
    };
    // Row 4 is away from both ends, so a stray move in either direction would show in the cursor
    // check after each key.
    selection.setCursor(4);
    for (const Case& c : cases) {
        EXPECT_EQ(press(c.key, c.mods), c.expected) << "key " << c.key << " mods " << int(c.mods);
        EXPECT_EQ(selection.cursor(), 4) << "key " << c.key;
    }
}

} // namespace
