/*
 * Computes where a row's name stops on screen, from the same text offset that NameCell paints
 * with, so the two agree on where the name starts.
 */
#include "pane/NameEnd.h"

#include "pane/NameCell.h"
#include "pane/PaneModel.h"
#include "pane/PaneTable.h"

#include <QFontMetrics>
#include <algorithm>

std::optional<int> nameEnd(const PaneTable& table, int row)
{
    const QAbstractItemModel* model = table.model();
    if (!model || row < 0 || row >= model->rowCount() || table.isColumnHidden(PaneModel::Name))
        return std::nullopt;
    const QModelIndex index = model->index(row, PaneModel::Name);
    const int left = table.columnViewportPosition(PaneModel::Name);
    const int right = left + table.columnWidth(PaneModel::Name);
    const int icon = index.data(PaneModel::IconSizeRole).toInt();
    const QFontMetrics metrics(index.data(Qt::FontRole).value<QFont>());
    // With the column at 0, a 16-pixel icon and a 50-pixel name this gives 22 + 50 + 8 = 80; a
    // 60-pixel column caps it at 60.
    const int end = left + NameCell::textOffset(icon) + metrics.horizontalAdvance(index.data().toString()) + 8;
    return std::min(end, right);
}
