#include "pane/PaneInput.h"

#include "pane/NameEnd.h"
#include "pane/PaneModel.h"
#include "pane/PaneOptions.h"
#include "pane/PaneSelection.h"
#include "pane/PaneTable.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

PaneInput::PaneInput(PaneTable& table, PaneSelection& selection, std::unique_ptr<PaneInputTarget> target,
                     QObject* parent)
    : QObject(parent), table_(table), selection_(selection), target_(std::move(target)), band_(table, selection),
      typeSelect_(selection)
{
    table.installEventFilter(this);
    table.viewport()->installEventFilter(this);
}

PaneInput::~PaneInput() = default;

bool PaneInput::eventFilter(QObject* watched, QEvent* event)
{
    PaneTable* table = &table_;
    if (watched == table) {
        switch (event->type()) {
        case QEvent::KeyPress:
            return key(static_cast<QKeyEvent*>(event));
        case QEvent::ContextMenu:
            // The Menu key and Shift+F10 reach the focused list, not its viewport.
            return contextMenu(static_cast<QContextMenuEvent*>(event));
        case QEvent::FocusIn:
            target_->activate();
            table->viewport()->update();
            return false;
        case QEvent::FocusOut:
            table->viewport()->update();
            return false;
        default:
            return false;
        }
    }
    if (watched != table->viewport())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        return mouse(event);
    case QEvent::Wheel:
        return wheel(static_cast<QWheelEvent*>(event));
    case QEvent::NativeGesture: {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() != Qt::ZoomNativeGesture)
            return false;
        target_->zoomFont(gesture->value() * 10);
        return true;
    }
    case QEvent::ContextMenu:
        return contextMenu(static_cast<QContextMenuEvent*>(event));
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
        return target_->dropEvent(event);
    default:
        return false;
    }
}

bool PaneInput::key(QKeyEvent* event)
{
    // Keys the rename field leaves unused (Return, Escape, F2...) travel on to
    // the table: they belong to the field, never to the list.
    if (table_.isEditing())
        return false;
    if (target_->mapKey(event)) {
        event->accept();
        return true;
    }
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // The list's copy, cut and paste. Qt's standard Cut also means Shift+Delete
    // on X11, which is the permanent delete here: cut is Ctrl+X alone.
    if (event->matches(QKeySequence::Copy)) {
        target_->copySelection(false);
        return true;
    }
    if (event->key() == Qt::Key_X && mods == Qt::ControlModifier) {
        target_->copySelection(true);
        return true;
    }
    if (event->matches(QKeySequence::Paste)) {
        target_->paste();
        return true;
    }
    if (!(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) && typeSelect_.type(event->text()))
        return true;
    // Keys left to the table (Shift+arrows extend the selection) start from the
    // pane's cursor, which Qt's current index does not follow by itself.
    selection_.syncCurrent();
    return false;
}

bool PaneInput::selectingClick(const QPoint& at) const
{
    const PaneTable& table = table_;
    const int row = table.rowAt(at.y());
    if (row < 0)
        return false;
    if (table.options().rowSelect())
        return true;
    if (table.columnAt(at.x()) != PaneModel::Name)
        return false;
    const std::optional<int> end = nameEnd(table, row);
    return end && at.x() <= *end;
}

bool PaneInput::mouse(QEvent* event)
{
    auto* e = static_cast<QMouseEvent*>(event);
    const QPoint at = e->position().toPoint();
    if (event->type() == QEvent::MouseMove) {
        if (!band_.active())
            return false;
        band_.move(at);
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        if (e->button() != Qt::LeftButton || !band_.active())
            return false;
        band_.end(at);
        return true;
    }
    // A press or a double click.
    switch (e->button()) {
    case Qt::LeftButton:
        break;
    case Qt::RightButton:
        // The selection is fixed when the menu opens; the table must not change it first.
        target_->activate();
        table_.setFocus(Qt::MouseFocusReason);
        return true;
    case Qt::MiddleButton:
    case Qt::BackButton:
    case Qt::ForwardButton:
        if (event->type() == QEvent::MouseButtonPress)
            target_->otherMouse(e->button(), at);
        return true;
    default:
        return true;
    }
    target_->activate();
    if (selectingClick(at))
        return false;
    if (event->type() == QEvent::MouseButtonDblClick) {
        band_.end(at);
        target_->goUp();
        return true;
    }
    table_.setFocus(Qt::MouseFocusReason);
    band_.begin(at, e->modifiers() & Qt::ControlModifier);
    return true;
}

bool PaneInput::wheel(QWheelEvent* event)
{
    if (!(event->modifiers() & Qt::ControlModifier))
        return false;
    event->accept();
    // Trackpads report pixels; a wheel reports eighths of a degree, 120 a notch.
    const double delta = !event->pixelDelta().isNull() ? event->pixelDelta().y() / 30.0
                                                       : event->angleDelta().y() / 120.0;
    if (delta == 0)
        return true;
    const double step = std::copysign(std::clamp(std::abs(delta), 0.5, 2.0), delta);
    target_->zoomFont(step);
    return true;
}

bool PaneInput::contextMenu(QContextMenuEvent* event)
{
    target_->activate();
    const bool mouse = event->reason() == QContextMenuEvent::Mouse;
    const int row = mouse ? table_.rowAt(event->pos().y()) : selection_.cursor();
    const bool onRow = row >= 0 && row < int(selection_.rows().size());
    if (!onRow) {
        if (mouse)
            selection_.clear();
    } else if (!selection_.isSelected(row)) {
        selection_.selectRows({row});
    }
    QPoint at = event->globalPos();
    if (!mouse) {
        // From the keyboard the menu opens at the cursor row, brought into view,
        // or at the list's top corner when it has none.
        QPoint corner;
        if (onRow) {
            const QModelIndex cell = table_.model()->index(row, PaneModel::Name);
            table_.scrollTo(cell);
            corner = table_.visualRect(cell).bottomLeft() + QPoint(table_.visualRect(cell).height(), 0);
        }
        at = table_.viewport()->mapToGlobal(corner);
    }
    target_->popupRows(at);
    return true;
}
