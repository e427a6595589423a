#pragma once

#include <QObject>

class QMenuBar;
class QWidget;

// The Linux desktop's menu keys in the main window: F10 opens the menu bar's
// first menu, and Shift+F10 opens the pop-up menu of the focused widget (a
// list's row menu at its cursor row) as the Menu key does. A terminal in a
// pane keeps both keys for the program running in it.
class MenuKeys : public QObject {
    Q_OBJECT
public:
    MenuKeys(QWidget* window, QMenuBar* bar);

private:
    // The focused widget's pop-up menu, asked for from the keyboard.
    void popupFocused();

    QWidget* window_;
    QMenuBar* bar_;
};
