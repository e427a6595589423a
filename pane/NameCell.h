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

    // The in-place rename's field stands over the name's text, right of the icon.
    // The pane fills it and applies what was typed itself, so the model is
    // neither read nor written through the editor.
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    void setEditorData(QWidget*, const QModelIndex&) const override {}
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}

    // Where the name's text starts, from the column's left edge.
    static int textOffset(int iconSize) { return 2 + iconSize + 4; }
};
