/*
 * Recomputes a window's minimum size at construction and on its layout requests, seen through an
 * event filter on the window that owns the object.
 */
#include "app/WindowMinimum.h"

#include <QEvent>
#include <QLayout>
#include <QWidget>

WindowMinimum::WindowMinimum(QWidget* window, QSize floor) : QObject(window), window_(window), floor_(floor)
{
    window_->installEventFilter(this);
    update();
}

void WindowMinimum::update()
{
    QSize need = floor_;
    // Width and height grow separately: floor 400x300 with a layout needing 500x200 gives 500x300.
    if (QLayout* layout = window_->layout())
        need = need.expandedTo(layout->totalMinimumSize());
    if (window_->minimumSize() != need)
        window_->setMinimumSize(need);
}

bool WindowMinimum::eventFilter(QObject* watched, QEvent* event)
{
    // A layout request comes after any change of what the window holds.
    if (watched == window_ && event->type() == QEvent::LayoutRequest)
        update();
    return QObject::eventFilter(watched, event);
}
