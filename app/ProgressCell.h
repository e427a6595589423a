#pragma once

#include <QStyledItemDelegate>

// The queue panel's progress column: a bar from 0 to 100 and the percentage
// in a 40-pixel label beside it.
class ProgressCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
