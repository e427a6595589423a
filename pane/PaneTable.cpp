#include "pane/PaneTable.h"

#include "core/Settings.h"
#include "pane/ColumnMinimums.h"
#include "pane/FilePane.h"
#include "pane/NameEnd.h"
#include "pane/PaneDrop.h"
#include "pane/PaneOptions.h"
#include "pane/PaneSelection.h"
#include "platform/Background.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

namespace {

// Storing a setting syncs the settings file to disk, which can take from tens
// of milliseconds to seconds while the machine writes a lot: the layout saved
// after a resize or a move of a column is written by one background thread,
// so writes land in the order they were made.
QThreadPool& layoutWriter()
{
    static QPointer<QThreadPool> pool;
    if (!pool) {
        // Owned by the application, which waits for a write under way when it ends.
        pool = new QThreadPool(qApp);
        pool->setMaxThreadCount(1);
    }
    return *pool;
}

} // namespace

PaneTable::PaneTable(QWidget* parent) : QTableView(parent), options_(std::make_shared<PaneOptions>())
{
    saveTimer_ = new QTimer(this);
    saveTimer_->setSingleShot(true);
    saveTimer_->setInterval(500);
    connect(saveTimer_, &QTimer::timeout, this, [this] { storeColumns(false); });
    QHeaderView* header = horizontalHeader();
    minimums_ = new ColumnMinimums(header);
    connect(header, &QHeaderView::sectionMoved, this, &PaneTable::scheduleSave);
    connect(header, &QHeaderView::sectionResized, this, &PaneTable::scheduleSave);
}

PaneTable::~PaneTable()
{
    if (saveTimer_->isActive())
        saveColumns();
}

void PaneTable::setCursor(PaneSelection* cursor)
{
    cursor_ = cursor;
    if (cursor)
        connect(cursor, &PaneSelection::cursorChanged, viewport(), qOverload<>(&QWidget::update));
}

int PaneTable::cursorRow() const { return cursor_ ? cursor_->cursor() : -1; }

void PaneTable::setCursorRow(int row)
{
    if (cursor_)
        cursor_->setCursor(row);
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
    // The outline shows only while the list has the keyboard and the cursor row
    // is not drawn as selected.
    const int cursor = cursorRow();
    if (!model() || cursor < 0 || cursor >= model()->rowCount() || !hasFocus()
        || selectionModel()->isRowSelected(cursor, {}))
        return;
    const int y = rowViewportPosition(cursor);
    const int h = rowHeight(cursor);
    if (y + h < 0 || y > viewport()->height())
        return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    QColor accent = palette().color(QPalette::Highlight);
    accent.setAlphaF(0.8);
    painter.setPen(QPen(accent, 1));
    qreal left = 0;
    qreal right = std::min(horizontalHeader()->length() - horizontalHeader()->offset(), viewport()->width());
    // With names only selecting, the outline covers the name's text.
    if (!options_->rowSelect()) {
        if (const std::optional<int> end = nameEnd(*this, cursor)) {
            left = columnViewportPosition(0);
            right = std::max<qreal>(left, *end);
        }
    }
    painter.drawRect(QRectF(left + 0.5, y + 0.5, right - left - 1.0, h - 1.0));
}

void PaneTable::setOptions(std::shared_ptr<const PaneOptions> options)
{
    options_ = std::move(options);
    viewport()->update();
}

void PaneTable::setAutosaveName(const QString& name)
{
    autosaveName_ = name;
    written_.clear();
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
    minimums_->enforce();
    written_ = *saved;
}

void PaneTable::scheduleSave()
{
    if (!restoring_ && !autosaveName_.isEmpty())
        saveTimer_->start();
}

void PaneTable::saveColumns()
{
    storeColumns(true);
}

void PaneTable::storeColumns(bool now)
{
    saveTimer_->stop();
    if (autosaveName_.isEmpty())
        return;
    const QString state = QString::fromLatin1(horizontalHeader()->saveState().toBase64());
    // A window shown or resized stretches the last column and reports a resize
    // that usually leaves the layout as it was stored.
    if (!now && state == written_)
        return;
    written_ = state;
    QThreadPool& writer = layoutWriter();
    Background::start([name = autosaveName_, state] { Settings::set(name, state); }, {.pool = &writer});
    if (now)
        writer.waitForDone();
}

void PaneTable::startDrag(Qt::DropActions)
{
    if (pane)
        pane->drop()->startDrag();
}
