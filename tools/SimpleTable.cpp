/*
 * Sets up a read-only table view on a SimpleTableModel and reports the row the user opens. A
 * double-click and an unmodified Return or Enter both end in onDouble, which gets a row index that
 * is checked against the model's current rows first. The callback is looked up at that moment, so
 * it can be set or changed after construction.
 */
#include "tools/SimpleTable.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QTableView>

SimpleTable::SimpleTable(const std::vector<std::pair<QString, int>>& columns, QObject* parent) : QObject(parent)
{
    QStringList titles;
    for (const auto& column : columns)
        titles << column.first;
    view_ = new QTableView;
    // The model is the view's child, so it goes when the view does.
    model_ = new SimpleTableModel(titles, view_);
    view_->setModel(model_);
    // Widths can only be set once the model is attached, since the header has no sections before
    // that.
    for (int i = 0; i < int(columns.size()); ++i)
        view_->setColumnWidth(i, columns[size_t(i)].second);

    view_->setAlternatingRowColors(true);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setTextElideMode(Qt::ElideMiddle);
    view_->setWordWrap(false);
    view_->setShowGrid(false);
    view_->verticalHeader()->hide();
    // Rows share one fixed height and are not measured by content: a font height of 16 gives 22
    // pixels.
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 6);
    view_->horizontalHeader()->setStretchLastSection(true); // the last column takes width changes
    view_->horizontalHeader()->setHighlightSections(false);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    connect(view_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid() && index.row() >= 0 && index.row() < int(rows().size()) && onDouble)
            onDouble(index.row());
    });
    view_->installEventFilter(this);
}

bool SimpleTable::eventFilter(QObject* watched, QEvent* event)
{
    // Return opens the current row as a double-click does; the view would only
    // report it as "activated" and let the key go on to the window.
    if (watched == view_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the number pad carries the keypad modifier; without it removed, that key would
        // not count as unmodified.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
            const QModelIndex current = view_->currentIndex();
            // With nothing to open, the key is left to the view.
            if (!current.isValid() || current.row() >= int(rows().size()) || !onDouble)
                return false;
            onDouble(current.row());
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
