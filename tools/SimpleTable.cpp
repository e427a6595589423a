#include "tools/SimpleTable.h"

#include <QHeaderView>
#include <QTableView>

SimpleTable::SimpleTable(const std::vector<std::pair<QString, int>>& columns, QObject* parent) : QObject(parent)
{
    QStringList titles;
    for (const auto& column : columns)
        titles << column.first;
    view_ = new QTableView;
    model_ = new SimpleTableModel(titles, view_);
    view_->setModel(model_);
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
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 6);
    view_->horizontalHeader()->setStretchLastSection(true); // the last column takes width changes
    view_->horizontalHeader()->setHighlightSections(false);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    connect(view_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid() && index.row() >= 0 && index.row() < int(rows().size()) && onDouble)
            onDouble(index.row());
    });
}
