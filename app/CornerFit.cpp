/*
 * Shares a menu bar's width between its menus and a corner widget. A resize of the bar, seen
 * through an event filter, and a change of the wanted switch both end in the same fit, which
 * measures the menus afresh and keeps no width between calls.
 */
#include "app/CornerFit.h"

#include <QEvent>
#include <QAction>
#include <QMenuBar>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <algorithm>

CornerFit::CornerFit(QMenuBar* bar, QWidget* corner) : QObject(bar), bar_(bar), corner_(corner)
{
    bar_->installEventFilter(this);
}

void CornerFit::setWanted(bool wanted)
{
    wanted_ = wanted;
    fit();
}

void CornerFit::fit()
{
    // The pointer turns null when the widget is destroyed, while this object lives on with the
    // bar.
    if (!corner_)
        return;
    if (!wanted_) {
        corner_->hide();
        return;
    }
    const int room = bar_->width() - menusWidth();
    const int least = corner_->minimumWidth();
    // With a minimum of 120, a room of 300 caps the widget at 300; a room of 80 leaves the cap at
    // 120 and hides it.
    corner_->setMaximumWidth(std::max(least, room));
    corner_->setVisible(room >= least);
}

int CornerFit::menusWidth() const
{
    // As the bar measures its items, with its margins on both sides.
    QStyle* style = bar_->style();
    const int spacing = style->pixelMetric(QStyle::PM_MenuBarItemSpacing, nullptr, bar_);
    int width = 2 * (style->pixelMetric(QStyle::PM_MenuBarHMargin, nullptr, bar_)
                     + style->pixelMetric(QStyle::PM_MenuBarPanelWidth, nullptr, bar_));
    for (QAction* menu : bar_->actions()) {
        if (!menu->isVisible())
            continue;
        QStyleOptionMenuItem option;
        option.initFrom(bar_);
        option.menuItemType = QStyleOptionMenuItem::Normal;
        option.text = menu->text();
        const QSize text = bar_->fontMetrics().size(Qt::TextShowMnemonic, menu->text());
        width += style->sizeFromContents(QStyle::CT_MenuBarItem, &option, text, bar_).width() + spacing;
    }
    // The bar keeps a few pixels between its items and the corner.
    return width + 2 * spacing + 4;
}

bool CornerFit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == bar_ && event->type() == QEvent::Resize)
        fit();
    return QObject::eventFilter(watched, event);
}
