#pragma once

#include <QMainWindow>
#include <functional>

// The main window. Closing it asks its owner first: the owner may refuse (the
// user kept unfinished transfers), in which case the window stays open.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    using QMainWindow::QMainWindow;

    // True lets the window close.
    std::function<bool()> onCloseRequested;

protected:
    void closeEvent(QCloseEvent* event) override;
};
