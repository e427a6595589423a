#pragma once

#include <QObject>
#include <QPointer>

class QAction;
class QMenu;
class QWidget;

// The list of open windows at the end of the Window menu: the main window,
// then every tool window and every viewer, oldest first, the active one
// checked. Choosing one brings it back (from minimized too) and to the front.
// The list is made anew each time the menu opens.
class WindowMenu : public QObject {
    Q_OBJECT
public:
    // Appends to `menu`, after its own items and a separator.
    WindowMenu(QMenu* menu, QWidget* mainWindow);

    // Shows the window and gives it the keyboard.
    static void raise(QWidget* window);

private:
    void rebuild();

    QMenu* menu_;
    QPointer<QWidget> main_;
    QAction* separator_ = nullptr;
};
