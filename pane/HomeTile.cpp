/*
 * Draws one element of the home screen and turns mouse events into calls of the functions its
 * owner stored in it. The rect methods derive each part's place from the current size and style;
 * painting and text shortening both use them, so they cannot disagree. Hover and key focus are
 * flags that ask for a repaint when they change, while the press flag only links a press to its
 * release.
 */
#include "pane/HomeTile.h"

#include "pane/BlockMenuItem.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

HomeTile::HomeTile(const QString& title, const QString& sub, const QIcon& icon, QWidget* parent)
    : QWidget(parent), title_(title), sub_(sub), icon_(icon)
{
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setAccessibleName(title);
    setAccessibleDescription(sub);
}

void HomeTile::setListStyle(bool list)
{
    if (list == listStyle_)
        return;
    listStyle_ = list;
    update();
}

QFont HomeTile::titleFont() const
{
    QFont f = font();
    f.setPixelSize(12);
    return f;
}

QFont HomeTile::subFont() const
{
    QFont f = font();
    f.setPixelSize(10);
    return f;
}

// In the grid the icon is centred: a tile 104 wide puts it at x = 32.
QRect HomeTile::iconRect() const
{
    if (listStyle_)
        return QRect(6, 4, 16, 16);
    return QRect(int((width() - 40) * 0.5), 6, 40, 40);
}

// In list style the title gets 40% of the width, at most 320: a row of 500 gives it 200, a row of
// 1000 gives it 320.
QRect HomeTile::titleRect() const
{
    const int w = width();
    if (listStyle_)
        return QRect(28, 3, int(std::min(w * 0.4, 320.0)), 18);
    return QRect(4, 48, w - 8, 17);
}

QRect HomeTile::subRect() const
{
    const int w = width();
    if (listStyle_) {
        // The same expression as in titleRect; if only one of them changed, title and subtitle
        // could overlap. For a row of 500, the title ends at 228 and the subtitle takes 256 from x
        // = 238, which leaves 6 free on the right.
        const int right = 28 + int(std::min(w * 0.4, 320.0));
        return QRect(right + 10, 5, w - right - 16, 16);
    }
    return QRect(4, 64, w - 8, 14);
}

QString HomeTile::shownTitle() const
{
    // Measured with the font paintEvent uses, or the shortened text would not fit its frame. A
    // tile narrower than its margins gives a negative width, taken as 0.
    return QFontMetrics(titleFont()).elidedText(title_, Qt::ElideMiddle, std::max(0, titleRect().width()));
}

QString HomeTile::shownSubtitle() const
{
    return QFontMetrics(subFont()).elidedText(sub_, Qt::ElideMiddle, std::max(0, subRect().width()));
}

void HomeTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // No highlight while another application has the keyboard.
    if (hover_ && isActiveWindow()) {
        QColor accent = palette().color(QPalette::Highlight);
        accent.setAlphaF(0.15);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 6, 6);
        p.fillPath(path, accent);
    }
    if (keyFocus_) {
        QPen frame(palette().color(QPalette::Highlight), 2);
        p.setPen(frame);
        // The pen is 2 wide and centred on its path, so the frame is drawn 1 inside the edge to
        // keep the whole stroke visible.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
    const QRect ir = iconRect();
    icon_.paint(&p, ir, Qt::AlignCenter);
    const Qt::Alignment align = (listStyle_ ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter;
    p.setFont(titleFont());
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(titleRect(), int(align) | Qt::TextSingleLine, shownTitle());
    if (!sub_.isEmpty()) {
        p.setFont(subFont());
        p.setPen(palette().color(QPalette::PlaceholderText));
        p.drawText(subRect(), int(align) | Qt::TextSingleLine, shownSubtitle());
    }
}

void HomeTile::setKeyFocus(bool on)
{
    if (keyFocus_ == on)
        return;
    keyFocus_ = on;
    update();
}

void HomeTile::enterEvent(QEnterEvent* event)
{
    hover_ = true;
    update();
    QWidget::enterEvent(event);
}

void HomeTile::leaveEvent(QEvent* event)
{
    hover_ = false;
    update();
    QWidget::leaveEvent(event);
}

void HomeTile::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        // Accepting the press keeps it from the parent and makes Qt send the matching release
        // here, even when the mouse has left the tile.
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void HomeTile::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Cleared on every left release, inside or outside, so an old press cannot turn a later
    // release into a click.
    const bool wasPressed = std::exchange(pressed_, false);
    event->accept();
    // A press dragged out of the tile and released elsewhere does nothing.
    if (!wasPressed || !rect().contains(event->position().toPoint()))
        return;
    // A copy: the click may refresh the home screen, which lets this tile go.
    const std::function<void()> click = onClick;
    if (click)
        click();
}

QMenu* HomeTile::makeMenu(QWidget* parent)
{
    if (menuItems.empty())
        return nullptr;
    auto* menu = new QMenu(parent);
    for (const auto& [title, action] : menuItems)
        menu->addAction(new BlockMenuItem(title, action, menu));
    return menu;
}

void HomeTile::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = makeMenu(this);
    if (!menu) {
        // Without entries the event goes on to the parent widget, which may have a menu of its
        // own.
        event->ignore();
        return;
    }
    // The window flags are handed over again below because setting a parent alone would clear the
    // popup type and leave the menu a plain widget.
    event->accept();
    // Not modal: the menu goes when it closes, even if its action let the tile go first.
    menu->setParent(nullptr, menu->windowFlags());
    // Without a parent nothing else would free the menu.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}
