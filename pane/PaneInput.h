#pragma once

#include "pane/PaneBand.h"
#include "pane/TypeSelect.h"

#include <QObject>

class FilePane;
class QContextMenuEvent;
class QKeyEvent;
class QMouseEvent;
class QWheelEvent;

// Turns what the user does in a pane's list into pane commands. It watches the
// table (keys, focus) and its viewport (mouse, wheel, pinch, context menu,
// drops), which are the widgets the real keyboard and mouse reach:
// - keys go to the key map first (`FilePane::handleKey`), then Ctrl+C, Ctrl+X
//   and Ctrl+V, then type-select; the rest is the table's (Shift+arrows...).
//   Tab is caught here, before Qt's focus chain sees it.
// - a press counts as a selecting click on a row's name text, or anywhere on a
//   row when whole rows select (`PaneTable::rowSelect`); the table then handles
//   it (selection, double-click, dragging rows out). Elsewhere a double click
//   goes up one folder and a press starts the rubber band.
// - Ctrl+wheel and pinch zoom the font; back, forward and middle buttons go to
//   `FilePane::otherMouse`; a right click fixes the selection, then the row
//   menu opens.
class PaneInput : public QObject {
    Q_OBJECT
public:
    explicit PaneInput(FilePane& pane);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool key(QKeyEvent* event);
    bool mouse(QEvent* event);
    bool wheel(QWheelEvent* event);
    bool contextMenu(QContextMenuEvent* event);
    bool selectingClick(const QPoint& at) const;

    FilePane& pane_;
    PaneBand band_;
    TypeSelect typeSelect_;
};
