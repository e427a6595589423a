#pragma once

#include <QPoint>
#include <QPointer>
#include <set>

class PaneSelection;
class PaneTable;
class QWidget;

// The rubber band over a pane's list: it starts on a press outside the selecting
// area, shows once the pointer has moved 4 pixels on either axis, and selects
// the rows it touches (with names only, the rows whose name text it touches),
// added to the selection held when Ctrl was down at the press.
class PaneBand {
public:
    PaneBand(PaneTable& table, PaneSelection& selection);
    ~PaneBand();

    bool active() const { return active_; }
    void begin(const QPoint& at, bool extend);
    void move(const QPoint& at);
    void end(const QPoint& at);

private:
    void apply(const QRect& band);
    void select(const std::set<int>& rows);

    PaneTable& table_;
    PaneSelection& selection_;
    QPointer<QWidget> view_;
    QPoint start_;
    std::set<int> base_;
    bool active_ = false;
    bool started_ = false;
};
