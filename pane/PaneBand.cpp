/*
 * Turns a press, drag and release into row selections on the table. begin records the start point
 * and the base rows, move redraws the band and selects again from that base, and end removes the
 * band or handles the gesture as a click. Since each move starts from the base and not from the
 * last result, rows the band has left drop out again.
 */
#include "pane/PaneBand.h"

#include "pane/NameEnd.h"
#include "pane/PaneModel.h"
#include "pane/PaneOptions.h"
#include "pane/PaneSelection.h"
#include "pane/PaneTable.h"

#include <QPainter>
#include <QWidget>
#include <cstdlib>

namespace {

// The band itself: the accent colour at a fifth of its strength, with a 1-pixel border.
class BandView : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QColor accent = palette().color(QPalette::Highlight);
        QColor fill = accent;
        fill.setAlphaF(0.2);
        painter.fillRect(rect(), fill);
        painter.setPen(accent);
        // A 1-pixel outline is drawn one pixel beyond the rectangle's width and height, so it is
        // shrunk to stay inside the widget.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

} // namespace

PaneBand::PaneBand(PaneTable& table, PaneSelection& selection) : table_(table), selection_(selection) {}

PaneBand::~PaneBand() { delete view_; }

void PaneBand::begin(const QPoint& at, bool extend)
{
    active_ = true;
    started_ = false;
    start_ = at;
    base_.clear();
    if (extend)
        for (int row : selection_.selectedRows())
            base_.insert(row);
}

void PaneBand::move(const QPoint& at)
{
    if (!active_)
        return;
    if (!started_) {
        // From a press at (10,10), a pointer at (13,13) is still a click, while (14,10) starts the
        // band; once started, coming back to the press point does not undo it.
        if (std::abs(at.x() - start_.x()) < 4 && std::abs(at.y() - start_.y()) < 4)
            return;
        started_ = true;
    }
    if (!view_) {
        view_ = new BandView(table_.viewport());
        view_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    const QRect band = QRect(start_, at).normalized().intersected(table_.viewport()->rect());
    view_->setGeometry(band);
    view_->show();
    apply(band);
}

void PaneBand::end(const QPoint& at)
{
    if (!active_)
        return;
    active_ = false;
    // view_ is a QPointer, so it becomes null here and the next drag builds a new widget.
    delete view_;
    if (started_)
        return;
    // A click without a drag.
    if (base_.empty())
        selection_.clear();
    const int row = table_.rowAt(at.y());
    if (table_.options().rowSelect() && row >= 0) {
        std::set<int> rows = base_;
        rows.insert(row);
        select(rows);
    }
}

void PaneBand::apply(const QRect& band)
{
    std::set<int> rows = base_;
    const int count = table_.model()->rowCount();
    int first = table_.rowAt(band.top());
    int last = table_.rowAt(band.bottom());
    // rowAt gives -1 both above the first row and below the last. Only a top edge above row 0
    // becomes row 0; a band wholly below the rows keeps -1 and selects just the base.
    if (first < 0 && band.top() < table_.rowViewportPosition(0))
        first = 0;
    if (last < 0)
        last = count - 1;
    if (first >= 0) {
        const int nameLeft = table_.columnViewportPosition(PaneModel::Name);
        for (int r = first; r <= last && r < count; ++r) {
            if (table_.options().rowSelect()) {
                rows.insert(r);
                continue;
            }
            const std::optional<int> end = nameEnd(table_, r);
            if (end && nameLeft <= band.right() && band.left() <= *end)
                rows.insert(r);
        }
    }
    const std::vector<int> selected = selection_.selectedRows();
    const std::set<int> current(selected.begin(), selected.end());
    if (rows != current)
        select(rows);
}

void PaneBand::select(const std::set<int>& rows)
{
    selection_.selectRows(std::vector<int>(rows.begin(), rows.end()));
}
