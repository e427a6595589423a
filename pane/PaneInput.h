#pragma once

#include "pane/PaneBand.h"
#include "pane/TypeSelect.h"

#include <QObject>
#include <memory>

class PaneSelection;
class PaneTable;
class QContextMenuEvent;
class QKeyEvent;
class QMouseEvent;
class QPoint;
class QWheelEvent;

// What the list's keys and mouse ask of the pane beyond its cursor and selection.
class PaneInputTarget {
public:
    virtual ~PaneInputTarget() = default;
    // The pane becomes the window's active one (a press or the focus in the list).
    virtual void activate() = 0;
    // The list's key map; true when the key was used.
    virtual bool mapKey(QKeyEvent* event) = 0;
    virtual void copySelection(bool cut) = 0;
    virtual void paste() = 0;
    virtual void goUp() = 0;
    // The back, forward and middle mouse buttons at a point of the list's viewport.
    virtual void otherMouse(Qt::MouseButton button, const QPoint& at) = 0;
    virtual void zoomFont(double step) = 0;
    // A drag entering, moving over, leaving or dropped on the list.
    virtual bool dropEvent(QEvent* event) = 0;
    // The rows' menu for the selection, at a point of the screen.
    virtual void popupRows(const QPoint& globalPos) = 0;
};

// Turns what the user does in a pane's list into pane commands. It watches the
// table (keys, focus) and its viewport (mouse, wheel, pinch, context menu,
// drops), which are the widgets the real keyboard and mouse reach:
// - keys go to the key map first, then Ctrl+C, Ctrl+X and Ctrl+V, then
//   type-select; the rest is the table's (Shift+arrows...). Tab is caught
//   here, before Qt's focus chain sees it.
// - a press counts as a selecting click on a row's name text, or anywhere on a
//   row when whole rows select (the pane's `PaneOptions::rowSelect`); the table then handles
//   it (selection, double-click, dragging rows out). Elsewhere a double click
//   goes up one folder and a press starts the rubber band.
// - Ctrl+wheel and pinch zoom the font; back, forward and middle buttons go to
//   the target; a right click fixes the selection, then the rows' menu opens.
class PaneInput : public QObject {
    Q_OBJECT
public:
    PaneInput(PaneTable& table, PaneSelection& selection, std::unique_ptr<PaneInputTarget> target,
              QObject* parent = nullptr);
    ~PaneInput() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool key(QKeyEvent* event);
    bool mouse(QEvent* event);
    bool wheel(QWheelEvent* event);
    bool contextMenu(QContextMenuEvent* event);
    bool selectingClick(const QPoint& at) const;

    PaneTable& table_;
    PaneSelection& selection_;
    std::unique_ptr<PaneInputTarget> target_;
    PaneBand band_;
    TypeSelect typeSelect_;
};
