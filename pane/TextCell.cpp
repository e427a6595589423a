/*
 * Paints a cell in two layers: the style draws background and selection from an option stripped of
 * its content, then the elided label is painted over it.
 */
#include "pane/TextCell.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>

TextCell::TextCell(const QString& id, Qt::Alignment align, QObject* parent)
    : QStyledItemDelegate(parent), id_(id), align_(align)
{
}

void TextCell::prepare(QStyleOptionViewItem& option)
{
    option.state &= ~QStyle::State_HasFocus;
}

void TextCell::drawBackground(QPainter* painter, QStyleOptionViewItem option)
{
    // `option` is a by-value copy, so emptying it leaves the caller's own intact.
    option.text.clear();
    option.icon = QIcon();
    option.features &= ~QStyleOptionViewItem::HasDecoration;
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &option, painter, widget);
}

void TextCell::paint(QPainter* painter, const QStyleOptionViewItem& base, const QModelIndex& index) const
{
    QStyleOptionViewItem option = base;
    initStyleOption(&option, index);
    prepare(option);
    const QString text = option.text;
    drawBackground(painter, option);

    // A 100-pixel-wide cell leaves 96 for the text, and eliding uses that same width.
    const QRect area = option.rect.adjusted(2, 0, -2, 0);
    const QString shown = option.fontMetrics.elidedText(text, Qt::ElideRight, area.width());
    painter->save();
    painter->setFont(option.font);
    const bool selected = option.state & QStyle::State_Selected;
    const QVariant fg = index.data(Qt::ForegroundRole);
    // Selection wins over the model's foreground colour, which is used only on unselected rows.
    painter->setPen(selected ? option.palette.color(QPalette::HighlightedText)
                             : fg.isValid() ? fg.value<QColor>() : option.palette.color(QPalette::Text));
    // Any vertical part of `align_` is masked off.
    painter->drawText(area, int((align_ & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine), shown);
    painter->restore();
}
