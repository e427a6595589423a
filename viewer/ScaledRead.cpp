/*
 * Reads a picture at a wanted size in one of two ways: the reader scales it while decoding, or,
 * for a picture with a colour table, it is read whole and scaled here. The second way widens and
 * scales one band of rows after another, so the large source need not exist as a whole in 32 bits.
 */
#include "viewer/ScaledRead.h"

#include <QImageReader>
#include <QPainter>
#include <algorithm>

namespace ScaledRead {

namespace {

// The most 32-bit pixels one band holds (4 MiB).
constexpr qint64 bandPixels = 1024 * 1024;

bool hasColourTable(QImage::Format format)
{
    return format == QImage::Format_Mono || format == QImage::Format_MonoLSB || format == QImage::Format_Indexed8;
}

} // namespace

QImage scaledInBands(const QImage& source, QSize size)
{
    if (source.isNull() || size.isEmpty())
        return {};
    // Smooth scaling blends neighbouring pixels, which colour table indexes do not allow.
    // Premultiplied alpha keeps the colour of transparent pixels out of the edges.
    const QImage::Format wide = source.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (source.size() == size)
        return source.convertToFormat(wide);
    QImage out(size, wide);
    if (out.isNull())
        return {};
    out.fill(Qt::transparent);
    const int sourceHeight = source.height();
    // Whole output rows per band, so that no output row is made of two bands.
    const int rowsPerBand = int(std::max<qint64>(1, bandPixels / std::max(1, source.width())));
    // A source of 4000 x 8000 scaled to 1000 x 2000 allows 262 source rows per band, which make 65
    // output rows. The products are 64-bit because rows times height can overflow an int.
    const int outPerBand = std::max(1, int(qint64(rowsPerBand) * size.height() / sourceHeight));
    QPainter painter(&out);
    // Replaces the pixels, alpha included, instead of blending them with the fill.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (int top = 0; top < size.height(); top += outPerBand) {
        const int bottom = std::min(size.height(), top + outPerBand);
        // The start is rounded down and the end up, so each output row has all its source rows.
        // Going from 10 rows to 3 one at a time, the first takes rows 0 to 3 and the second 3 to
        // 6, sharing row 3.
        const int from = int(qint64(top) * sourceHeight / size.height());
        const int to = std::max(from + 1, int((qint64(bottom) * sourceHeight + size.height() - 1) / size.height()));
        const QImage band =
            source.copy(0, from, source.width(), std::min(to, sourceHeight) - from).convertToFormat(wide);
        painter.drawImage(QPoint(0, top),
                          band.scaled(size.width(), bottom - top, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    painter.end();
    return out;
}

QImage read(QImageReader& reader, QSize stored)
{
    // Taken before reading, to tell afterwards whether the result was turned.
    const QSize own = reader.size();
    if (!stored.isValid() || stored == own || !hasColourTable(reader.imageFormat())) {
        if (stored.isValid() && stored != own)
            reader.setScaledSize(stored);
        return reader.read();
    }
    const QImage whole = reader.read();
    if (whole.isNull())
        return whole;
    // The reader has turned the picture upright.
    const bool turned = whole.size() != own && whole.size() == own.transposed();
    // The wanted size is in stored orientation: if 3000 x 2000 came out as 2000 x 3000, a request
    // for 300 x 200 must become 200 x 300.
    return scaledInBands(whole, turned ? stored.transposed() : stored);
}

} // namespace ScaledRead
