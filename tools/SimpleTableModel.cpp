/*
 * Holds a table's texts and answers the view's questions about them. Changes to the rows go
 * through the methods here, which announce them with the signals a Qt view depends on, so the
 * vector must not be altered in another way. Colours and bold type are kept apart from the texts,
 * keyed by row index, and data() joins them for the cell asked about.
 */
#include "tools/SimpleTableModel.h"

#include <QFont>

SimpleTableModel::SimpleTableModel(QStringList titles, QObject* parent)
    : QAbstractTableModel(parent), titles_(std::move(titles))
{
}

// A reset makes attached views drop their selection and current row; the inserting methods below
// let them keep both.
void SimpleTableModel::setRows(std::vector<QStringList> rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void SimpleTableModel::appendRows(std::vector<QStringList> batch)
{
    // An empty batch would announce a range whose last row lies before its first.
    if (batch.empty())
        return;
    const int first = int(rows_.size());
    // Both ends are inclusive: 2 rows added to 3 are announced as 3 to 4.
    beginInsertRows({}, first, first + int(batch.size()) - 1);
    rows_.insert(rows_.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
    endInsertRows();
}

// A place outside 0 to the row count drops the whole batch. Colours and bold type stay with their
// index numbers and do not move along with the rows pushed down.
void SimpleTableModel::insertRows(int at, std::vector<QStringList> batch)
{
    if (batch.empty() || at < 0 || at > int(rows_.size()))
        return;
    beginInsertRows({}, at, at + int(batch.size()) - 1);
    rows_.insert(rows_.begin() + at, std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
    endInsertRows();
}

void SimpleTableModel::setRow(int row, QStringList texts)
{
    if (row < 0 || row >= int(rows_.size()))
        return;
    rows_[size_t(row)] = std::move(texts);
    // The bound keeps the last column from becoming -1 when there are no titles.
    emit dataChanged(index(row, 0), index(row, std::max(0, columnCount() - 1)));
}

void SimpleTableModel::setColors(QHash<int, QColor> colors)
{
    colors_ = std::move(colors);
    restyleAll();
}

void SimpleTableModel::setBold(QSet<int> bold)
{
    bold_ = std::move(bold);
    restyleAll();
}

// Both style setters replace their whole set, so rows that lost a style need repainting as well as
// those that gained one; the role list tells views that the texts are unchanged.
void SimpleTableModel::restyleAll()
{
    if (!rows_.empty())
        emit dataChanged(index(0, 0), index(int(rows_.size()) - 1, std::max(0, columnCount() - 1)),
                         {Qt::ForegroundRole, Qt::FontRole});
}

// Qt asks this for cells too; answering 0 below a valid parent keeps the table flat instead of a
// tree.
int SimpleTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int SimpleTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(titles_.size()); }

QVariant SimpleTableModel::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    if (!index.isValid() || row < 0 || row >= int(rows_.size()))
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: {
        // A short row leaves the remaining cells empty.
        const QStringList& texts = rows_[size_t(row)];
        return index.column() < texts.size() ? texts[index.column()] : QString();
    }
    case Qt::ForegroundRole: {
        auto it = colors_.constFind(row);
        // An empty answer leaves the view its default text colour.
        return it == colors_.constEnd() ? QVariant() : QVariant(*it);
    }
    case Qt::FontRole: {
        if (!bold_.contains(row))
            return {};
        QFont font;
        font.setBold(true);
        return font;
    }
    default:
        return {};
    }
}

QVariant SimpleTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headers and roles other than the text get an empty answer.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= titles_.size())
        return {};
    return titles_[section];
}
