/*
 * Paints a table cell in layers: the ordinary item background, a progress bar, then the
 * percentage. The value and the trouble flag come through percentRole and troubleRole, so the
 * index must belong to a model that answers both.
 */
#include "app/ProgressCell.h"

#include "app/QueueModel.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionProgressBar>

void ProgressCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Background and selection as any cell, then the bar and the label on top.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // initStyleOption has just filled in the cell's display text, which would otherwise be drawn
    // underneath the bar.
    background.text.clear();
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);

    const int value = index.data(QueueModel::percentRole).toInt();
    constexpr int inset = 2, gap = 6, labelWidth = 40;
    const QRect area = option.rect.adjusted(inset, 0, -inset, 0);
    const int barHeight = std::min(area.height() - 6, 12);
    QStyleOptionProgressBar bar;
    // In a cell of 140 by 20 pixels the area is 136 wide, so the bar is 136 - 6 - 40 = 90 wide and
    // 12 high. A cell too narrow for the label gives a width of 0, not a negative one.
    bar.rect = QRect(area.left(), area.center().y() - barHeight / 2, std::max(0, area.width() - gap - labelWidth), barHeight);
    bar.minimum = 0;
    bar.maximum = 100;
    bar.progress = value;
    bar.state = QStyle::State_Enabled | QStyle::State_Horizontal;
    bar.textVisible = false;
    bar.palette = option.palette;
    // A job that ended with errors never shows the calm full bar of a success.
    if (index.data(QueueModel::troubleRole).toBool())
        bar.palette.setColor(QPalette::Highlight, QueueModel::troubleColour());
    style->drawControl(QStyle::CE_ProgressBar, &bar, painter, option.widget);

    QFont font = option.font;
    font.setPixelSize(11);
    painter->save();
    painter->setFont(font);
    painter->setPen(option.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    // QRect::right() is the last pixel inside the rectangle, hence the + 1 that makes the label
    // end exactly at the area's edge.
    const QRect label(area.right() - labelWidth + 1, area.top(), labelWidth, area.height());
    painter->drawText(label, Qt::AlignVCenter | Qt::AlignLeft, QString::number(value) + QStringLiteral(" %"));
    painter->restore();
}
