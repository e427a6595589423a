/*
 * Fills the shape of a source icon with a palette colour. Painting and both pixmap requests meet
 * in `render`, which asks for the colour first and the cache second, so a changed palette leads to
 * another key and not to an old pixmap. Questions about sizes, name and emptiness go straight to
 * the source icon.
 */
#include "platform/TintedIcon.h"

#include <QGuiApplication>
#include <QPaintDevice>
#include <QPainter>
#include <QPalette>

namespace {

// Sizes, modes and both palettes of one button stay well under this; past it
// the cache starts over rather than grow without end.
constexpr qsizetype cacheLimit = 32;

} // namespace

TintedIcon::TintedIcon(const QIcon& source) : source_(source) {}

QColor TintedIcon::colour(QIcon::Mode mode)
{
    const QPalette palette = QGuiApplication::palette();
    switch (mode) {
    case QIcon::Disabled:
        return palette.color(QPalette::Disabled, QPalette::ButtonText);
    case QIcon::Selected:
        return palette.color(QPalette::Active, QPalette::HighlightedText);
    case QIcon::Normal:
    case QIcon::Active:
        break;
    }
    return palette.color(QPalette::Active, QPalette::ButtonText);
}

QPixmap TintedIcon::render(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale)
{
    const QColor tint = colour(mode);
    const QString key = QStringLiteral("%1x%2/%3/%4/%5/%6")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(int(mode))
                            .arg(int(state))
                            .arg(scale)
                            .arg(tint.rgba(), 0, 16);
    const auto found = cache_.constFind(key);
    if (found != cache_.constEnd())
        return *found;

    // The shape comes from the source's normal look: its disabled look would
    // already be faded, and the fading here is the disabled colour.
    QImage image = source_.pixmap(size, 1.0, QIcon::Normal, state).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A source with nothing to draw gives a null image, which a painter cannot work on; the null
    // pixmap is then cached like any other.
    if (!image.isNull()) {
        QPainter painter(&image);
        // SourceIn weighs the fill by the alpha already in the image, so the colour is replaced
        // while the shape and its soft edges stay.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), tint);
    }
    QPixmap out = QPixmap::fromImage(std::move(image));
    if (cache_.size() >= cacheLimit)
        cache_.clear();
    cache_.insert(key, out);
    return out;
}

void TintedIcon::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state)
{
    const qreal scale = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    QPixmap pm = render(rect.size() * scale, mode, state, scale);
    // `pm` detaches from the cached pixmap here, which keeps its own ratio.
    pm.setDevicePixelRatio(scale);
    // The source can give a pixmap smaller than asked, so it is centred: at ratio 2, a 32 pixel
    // wide result is shown 16 wide, and in a rectangle of 24 it starts 4 from the left.
    const QSize shown = (QSizeF(pm.size()) / scale).toSize();
    const QRect target(rect.topLeft() + QPoint((rect.width() - shown.width()) / 2, (rect.height() - shown.height()) / 2),
                       shown);
    painter->drawPixmap(target, pm);
}

QPixmap TintedIcon::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    return render(size, mode, state, 1.0);
}

QPixmap TintedIcon::scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale)
{
    return render(size, mode, state, scale);
}

QSize TintedIcon::actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    return source_.actualSize(size, mode, state);
}

QList<QSize> TintedIcon::availableSizes(QIcon::Mode mode, QIcon::State state)
{
    return source_.availableSizes(mode, state);
}

QString TintedIcon::iconName()
{
    return source_.name();
}

bool TintedIcon::isNull()
{
    return source_.isNull();
}

QString TintedIcon::key() const
{
    return QStringLiteral("TintedIcon");
}

QIconEngine* TintedIcon::clone() const
{
    // The copy starts with an empty cache and renders anew.
    return new TintedIcon(source_);
}
