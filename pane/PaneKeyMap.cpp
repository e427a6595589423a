#include "pane/PaneKeyMap.h"

#include "pane/FilePane.h"
#include "pane/ItemActions.h"
#include "pane/PaneHost.h"
#include "pane/PaneTable.h"
#include "transfer/TransferJob.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>

namespace {

// Caps Lock, the keypad flag and group switches do not count as modifiers.
Qt::KeyboardModifiers modifiersOf(const QKeyEvent& event)
{
    return event.modifiers()
           & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

} // namespace

bool PaneKeyMap::handle(FilePane& pane, const QKeyEvent& event)
{
    const Qt::KeyboardModifiers mods = modifiersOf(event);
    const int key = event.key();
    if (mods == Qt::NoModifier && !pane.shown().empty() && navigation(pane, key))
        return true;

    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (mods != Qt::NoModifier)
            return false;
        pane.openSelected();
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Shift+Tab arrives as Backtab; Ctrl+Shift+Tab as either, depending on the platform.
        if (key == Qt::Key_Tab && mods == Qt::NoModifier) {
            otherSide(pane);
            return true;
        }
        if (mods == Qt::ControlModifier && key == Qt::Key_Tab) {
            if (PaneHost* host = pane.host())
                host->cycleTab(&pane, 1);
            return true;
        }
        if (mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
            if (PaneHost* host = pane.host())
                host->cycleTab(&pane, -1);
            return true;
        }
        return false;
    case Qt::Key_Backspace:
        if (mods != Qt::NoModifier)
            return false;
        pane.goUp();
        return true;
    case Qt::Key_Escape:
        // Stops a deletion under way; otherwise the key is not the list's.
        return mods == Qt::NoModifier && pane.actions->cancelDelete();
    case Qt::Key_F2:
        pane.beginRename();
        return true;
    case Qt::Key_F3:
        pane.computeSizes(true);
        return true;
    case Qt::Key_F4:
        pane.addressBox->setFocus(Qt::ShortcutFocusReason);
        pane.addressBox->lineEdit()->selectAll();
        return true;
    case Qt::Key_F5:
    case Qt::Key_F6:
        if (PaneHost* host = pane.host())
            host->transfer(key == Qt::Key_F5 ? JobKind::copy : JobKind::move, &pane);
        return true;
    case Qt::Key_F7:
        pane.newFolder();
        return true;
    case Qt::Key_F8:
    case Qt::Key_Delete:
        pane.deleteSelected(mods & Qt::ShiftModifier);
        return true;
    default:
        return false;
    }
}

bool PaneKeyMap::navigation(FilePane& pane, int key)
{
    PaneTable& table = *pane.table;
    const int cursor = table.cursorRow();
    const int cur = std::max(cursor, 0);
    const auto [first, last] = table.visibleRows();
    const int page = std::max(1, first < 0 ? 1 : last - first);
    switch (key) {
    case Qt::Key_Home:
        pane.moveCursor(0);
        return true;
    case Qt::Key_PageUp:
        pane.moveCursor(cur - page);
        return true;
    case Qt::Key_End:
        pane.moveCursor(int(pane.shown().size()) - 1);
        return true;
    case Qt::Key_PageDown:
        pane.moveCursor(cur + page);
        return true;
    case Qt::Key_Down:
        pane.moveCursor(cursor < 0 ? 0 : cursor + 1);
        return true;
    case Qt::Key_Up:
        pane.moveCursor(cur - 1);
        return true;
    default:
        return false;
    }
}

void PaneKeyMap::otherSide(FilePane& pane)
{
    PaneHost* host = pane.host();
    if (!host)
        return;
    if (FilePane* other = host->otherPane()) {
        host->setActive(other);
        other->focusList();
    }
}
