#include "platform/DropCursors.h"

#include <QGuiApplication>
#include <QImage>
#include <QLibrary>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cstdint>

namespace Platform {

namespace {

// libXcursor's image, as its header lays it out. The library is loaded at run
// time, as Qt's own X11 cursors do, so nothing is needed to build.
struct XcursorImage {
    unsigned int version, size, width, height, xhot, yhot, delay;
    uint32_t* pixels;
};
using LoadImage = XcursorImage* (*)(const char* name, const char* theme, int size);
using DestroyImage = void (*)(XcursorImage*);
using GetTheme = char* (*)(Display*);
using GetSize = int (*)(Display*);

// The theme's cursor image, padded so that its hot spot is the centre.
QPixmap themeCursor(const char* name)
{
#if QT_CONFIG(xcb)
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display)
        return {};
    static QLibrary library(QStringLiteral("Xcursor"), 1);
    auto load = reinterpret_cast<LoadImage>(library.resolve("XcursorLibraryLoadImage"));
    auto destroy = reinterpret_cast<DestroyImage>(library.resolve("XcursorImageDestroy"));
    auto theme = reinterpret_cast<GetTheme>(library.resolve("XcursorGetTheme"));
    auto size = reinterpret_cast<GetSize>(library.resolve("XcursorGetDefaultSize"));
    if (!load || !destroy || !theme || !size)
        return {};
    XcursorImage* image = load(name, theme(display), size(display));
    if (!image)
        return {};
    QPixmap out;
    // Sizes come from a theme file: kept within what a pointer can be.
    if (image->pixels && image->width > 0 && image->height > 0 && image->width <= 512 && image->height <= 512
        && image->xhot <= image->width && image->yhot <= image->height) {
        const QImage pixels(reinterpret_cast<const uchar*>(image->pixels), int(image->width), int(image->height),
                            QImage::Format_ARGB32_Premultiplied);
        const int hx = int(image->xhot), hy = int(image->yhot);
        const int halfW = std::max(hx, int(image->width) - hx), halfH = std::max(hy, int(image->height) - hy);
        QImage padded(2 * halfW, 2 * halfH, QImage::Format_ARGB32_Premultiplied);
        padded.fill(Qt::transparent);
        QPainter painter(&padded);
        painter.drawImage(halfW - hx, halfH - hy, pixels);
        painter.end();
        out = QPixmap::fromImage(padded);
    }
    destroy(image);
    return out;
#else
    Q_UNUSED(name);
    return {};
#endif
}

// An arrow with a "+" badge (copy) or a bent arrow badge (move), tip at the centre.
QPixmap drawnCursor(bool move)
{
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(24, 24);
    QPainterPath arrow;
    arrow.moveTo(0, 0);
    arrow.lineTo(0, 16);
    arrow.lineTo(4, 12);
    arrow.lineTo(7, 19);
    arrow.lineTo(9, 18);
    arrow.lineTo(6, 11);
    arrow.lineTo(11, 11);
    arrow.closeSubpath();
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(Qt::black);
    p.drawPath(arrow);
    p.setBrush(move ? QColor(0x35, 0x84, 0xe4) : QColor(0x2e, 0xa0, 0x43));
    p.drawEllipse(QRectF(10, 10, 12, 12));
    p.setPen(QPen(Qt::white, 2));
    if (move) {
        p.drawLine(QPointF(13, 16), QPointF(19, 16));
        p.drawLine(QPointF(16.5, 13.5), QPointF(19, 16));
        p.drawLine(QPointF(16.5, 18.5), QPointF(19, 16));
    } else {
        p.drawLine(QPointF(16, 12.5), QPointF(16, 19.5));
        p.drawLine(QPointF(12.5, 16), QPointF(19.5, 16));
    }
    p.end();
    return QPixmap::fromImage(image);
}

} // namespace

QPixmap dropCursor(bool move)
{
    // Made once: the drag compares the pixmap it shows with the one it is given.
    static QPixmap cached[2];
    QPixmap& slot = cached[move ? 1 : 0];
    if (slot.isNull()) {
        slot = themeCursor(move ? "dnd-move" : "dnd-copy");
        if (slot.isNull())
            slot = drawnCursor(move);
    }
    return slot;
}

} // namespace Platform
