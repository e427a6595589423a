#pragma once

#include "pane/TextCell.h"

// The name column's cell: the item's icon 2 pixels from the left edge, then 4
// pixels of space and the name, truncated in its middle so that both the start
// and the extension stay readable.
class NameCell : public TextCell {
    Q_OBJECT
public:
    explicit NameCell(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where the name's text starts, from the column's left edge.
    static int textOffset(int iconSize) { return 2 + iconSize + 4; }
};
