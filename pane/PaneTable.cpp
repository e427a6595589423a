#include "pane/PaneTable.h"

#include "core/Settings.h"

#include <QHeaderView>
#include <QPainter>
#include <QTimer>

PaneTable::PaneTable(QWidget* parent) : QTableView(parent)
{
    saveTimer_ = new QTimer(this);
    saveTimer_->setSingleShot(true);
    saveTimer_->setInterval(500);
    connect(saveTimer_, &QTimer::timeout, this, &PaneTable::saveColumns);
    QHeaderView* header = horizontalHeader();
    connect(header, &QHeaderView::sectionMoved, this, &PaneTable::scheduleSave);
    connect(header, &QHeaderView::sectionResized, this, &PaneTable::scheduleSave);
}

PaneTable::~PaneTable()
{
    if (saveTimer_->isActive())
        saveColumns();
}

void PaneTable::setCursorRow(int row)
{
    if (row == cursorRow_)
        return;
    cursorRow_ = row;
    viewport()->update();
}

std::pair<int, int> PaneTable::visibleRows() const
{
    if (!model() || model()->rowCount() == 0)
        return {-1, -1};
    const int first = rowAt(0);
    if (first < 0)
        return {-1, -1};
    int last = rowAt(viewport()->height() - 1);
    if (last < 0)
        last = model()->rowCount() - 1;
    return {first, last};
}

void PaneTable::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
    if (!model() || cursorRow_ < 0 || cursorRow_ >= model()->rowCount())
        return;
    const int y = rowViewportPosition(cursorRow_);
    const int h = rowHeight(cursorRow_);
    if (y + h < 0 || y > viewport()->height())
        return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::Highlight));
    pen.setWidthF(1.5);
    painter.setPen(pen);
    const int right = horizontalHeader()->length() - horizontalHeader()->offset();
    painter.drawRoundedRect(QRectF(1.5, y + 1.5, std::min(right, viewport()->width()) - 3.0, h - 3.0), 3, 3);
}

void PaneTable::setAutosaveName(const QString& name)
{
    autosaveName_ = name;
    restoreColumns();
}

void PaneTable::restoreColumns()
{
    if (autosaveName_.isEmpty())
        return;
    const std::optional<QString> saved = Settings::getString(autosaveName_);
    if (!saved)
        return;
    // Only widths, order and visibility come back: the sort belongs to the pane.
    QHeaderView* header = horizontalHeader();
    const int sortColumn = header->sortIndicatorSection();
    const Qt::SortOrder sortOrder = header->sortIndicatorOrder();
    restoring_ = true;
    const QSignalBlocker blocker(header);
    header->restoreState(QByteArray::fromBase64(saved->toLatin1()));
    header->setSortIndicator(sortColumn, sortOrder);
    restoring_ = false;
}

void PaneTable::scheduleSave()
{
    if (!restoring_ && !autosaveName_.isEmpty())
        saveTimer_->start();
}

void PaneTable::saveColumns()
{
    saveTimer_->stop();
    if (autosaveName_.isEmpty())
        return;
    Settings::set(autosaveName_, QString::fromLatin1(horizontalHeader()->saveState().toBase64()));
}
