/*
 * Paints a name cell in layers: the background, the icon, then the shortened text. It also places
 * the rename field. Both methods take the icon size from the model and the text's start from
 * textOffset(), so the field stays aligned with the painted name at each icon size.
 */
#include "pane/NameCell.h"

#include "pane/PaneModel.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>

NameCell::NameCell(QObject* parent) : TextCell(QStringLiteral("name"), Qt::AlignLeft, parent) {}

void NameCell::paint(QPainter* painter, const QStyleOptionViewItem& base, const QModelIndex& index) const
{
    QStyleOptionViewItem option = base;
    initStyleOption(&option, index);
    prepare(option);
    const QString text = option.text;
    drawBackground(painter, option);

    const int iconSize = index.data(PaneModel::IconSizeRole).toInt();
    const QRect rect = option.rect;
    // Centred vertically: a 16-pixel icon in a 22-pixel row gets 3 pixels above and below.
    const QRect iconRect(rect.left() + 2, rect.top() + (rect.height() - iconSize) / 2, iconSize, iconSize);
    // The picture comes drawn at the icon size, once per content type.
    const QVariant decoration = index.data(Qt::DecorationRole);
    const bool selected = option.state & QStyle::State_Selected;
    if (decoration.typeId() == QMetaType::QPixmap) {
        const QPixmap picture = decoration.value<QPixmap>();
        if (!picture.isNull())
            painter->drawPixmap(iconRect, picture);
    } else if (const QIcon icon = decoration.value<QIcon>(); !icon.isNull()) {
        icon.paint(painter, iconRect, Qt::AlignCenter, selected ? QIcon::Selected : QIcon::Normal);
    }

    // With a 16-pixel icon the text starts at 22, and 2 pixels stay free at the right: a 100-pixel
    // column leaves 76 for the name.
    const QRect area(rect.left() + textOffset(iconSize), rect.top(), rect.width() - textOffset(iconSize) - 2,
                     rect.height());
    const QString shown = option.fontMetrics.elidedText(text, Qt::ElideMiddle, area.width());
    painter->save();
    painter->setFont(option.font);
    const QVariant fg = index.data(Qt::ForegroundRole);
    // Selection wins over the model's own colour, which in turn wins over the palette's.
    painter->setPen(selected ? option.palette.color(QPalette::HighlightedText)
                             : fg.isValid() ? fg.value<QColor>() : option.palette.color(QPalette::Text));
    painter->drawText(area, int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine), shown);
    painter->restore();
}

void NameCell::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int iconSize = index.data(PaneModel::IconSizeRole).toInt();
    // Starts 2 pixels before the text, at 20 for a 16-pixel icon, and runs to the cell's right
    // edge.
    editor->setGeometry(option.rect.adjusted(textOffset(iconSize) - 2, 0, 0, 0));
}
