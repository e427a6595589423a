#pragma once

#include <QWidget>

// The main window's content: the command bar on top, the split views in the
// middle taking the rest, the function-key bar at the bottom. A hidden or absent
// bar takes no height.
class RootView : public QWidget {
    Q_OBJECT
public:
    RootView(QWidget* top, QWidget* middle, QWidget* bottom, QWidget* parent = nullptr);

    QWidget* top() const { return top_; }
    QWidget* middle() const { return middle_; }
    QWidget* bottom() const { return bottom_; }

private:
    QWidget* top_;
    QWidget* middle_;
    QWidget* bottom_;
};
