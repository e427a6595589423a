/*
 * Translates one key press into a PaneKeyMap::Command and keeps no state between calls. An
 * unmodified key is first offered to navigation, which moves the selection's cursor at once and
 * makes map answer Command::moved. The remaining keys go through a switch that only names a
 * command, so running it is left to the caller.
 */
#include "pane/PaneKeyMap.h"

#include "pane/PaneSelection.h"

#include <QKeyEvent>
#include <algorithm>

namespace {

// Caps Lock, the keypad flag and group switches do not count as modifiers.
Qt::KeyboardModifiers modifiersOf(const QKeyEvent& event)
{
    // Keypad Enter carries KeypadModifier; left in, it would fail the NoModifier tests in map and
    // open nothing.
    return event.modifiers()
           & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

} // namespace

std::optional<PaneKeyMap::Command> PaneKeyMap::map(PaneSelection& selection, int page, const QKeyEvent& event)
{
    const Qt::KeyboardModifiers mods = modifiersOf(event);
    const int key = event.key();
    // With no rows the cursor keys skip navigation, match no case below and end as nullopt, so End
    // never asks for row -1.
    if (mods == Qt::NoModifier && !selection.rows().empty() && navigation(selection, page, key))
        return Command::moved;

    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (mods != Qt::NoModifier)
            return std::nullopt;
        return Command::open;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Shift+Tab arrives as Backtab; Ctrl+Shift+Tab as either, depending on the platform.
        if (key == Qt::Key_Tab && mods == Qt::NoModifier)
            return Command::otherSide;
        if (mods == Qt::ControlModifier && key == Qt::Key_Tab)
            return Command::nextTab;
        if (mods == (Qt::ControlModifier | Qt::ShiftModifier))
            return Command::previousTab;
        return std::nullopt;
    case Qt::Key_Backspace:
        if (mods != Qt::NoModifier)
            return std::nullopt;
        return Command::up;
    case Qt::Key_Escape:
        // Stops a deletion or an extraction under way; otherwise the key is not the list's.
        if (mods != Qt::NoModifier)
            return std::nullopt;
        return Command::cancelDelete;
    case Qt::Key_F2:
        return Command::rename;
    case Qt::Key_F3:
        return Command::sizes;
    case Qt::Key_F4:
        return Command::address;
    case Qt::Key_F5:
        return Command::copy;
    case Qt::Key_F6:
        return Command::move;
    case Qt::Key_F7:
        return Command::newFolder;
    case Qt::Key_F8:
    case Qt::Key_Delete:
        // Shift alone decides: Ctrl+Delete is still trash, Ctrl+Shift+Delete is permanent.
        return mods & Qt::ShiftModifier ? Command::deletePermanently : Command::trash;
    default:
        return std::nullopt;
    }
}

bool PaneKeyMap::navigation(PaneSelection& selection, int page, int key)
{
    // A negative cursor means no row has it: cur then counts from row 0, while Down tests the raw
    // value.
    const int cursor = selection.cursor();
    const int cur = std::max(cursor, 0);
    page = std::max(1, page);
    switch (key) {
    case Qt::Key_Home:
        selection.moveCursor(0);
        return true;
    case Qt::Key_PageUp:
        // Targets are not clamped here: PageUp from row 3 with a page of 20 asks moveCursor for
        // row -17.
        selection.moveCursor(cur - page);
        return true;
    case Qt::Key_End:
        selection.moveCursor(int(selection.rows().size()) - 1);
        return true;
    case Qt::Key_PageDown:
        selection.moveCursor(cur + page);
        return true;
    case Qt::Key_Down:
        // Without a cursor, Down lands on row 0; cur + 1 would skip the first row.
        selection.moveCursor(cursor < 0 ? 0 : cursor + 1);
        return true;
    case Qt::Key_Up:
        selection.moveCursor(cur - 1);
        return true;
    default:
        return false;
    }
}
