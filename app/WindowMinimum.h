#pragma once

#include <QObject>
#include <QSize>

class QWidget;

// Keeps a window's minimum size at a floor or at what its layout needs,
// whichever is larger, as the layout changes (a panel or a bar shown, longer
// texts): the window never gets so small that its parts overlap or are cut.
class WindowMinimum : public QObject {
    Q_OBJECT
public:
    WindowMinimum(QWidget* window, QSize floor);

    // Sets the minimum from the layout now.
    void update();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    QSize floor_;
};
