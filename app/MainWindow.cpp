/*
 * Vetoes a window close when onCloseRequested is set and returns false.
 */
#include "app/MainWindow.h"

#include <QCloseEvent>

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (onCloseRequested && !onCloseRequested()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}
