#pragma once

#include <QImage>
#include <QSize>

class QImageReader;

// Reads a picture scaled down while it decodes, where the format allows.
namespace ScaledRead {

// `stored`: the size to read at, in the file's stored orientation (as
// QImageReader::setScaledSize takes it); the reader turns the result upright
// when it is set to. A picture with a colour table (two-colour scans and
// diagrams, 8-bit palettes) is read at its own size and scaled here, a band of
// rows at a time: the PNG reader's scaled read gets such colours wrong. The
// reader's allocation limit bounds that read, and a band is never larger than
// a few megabytes.
QImage read(QImageReader& reader, QSize stored);

// `source` scaled to `size` smoothly, converted to 32 bits one band of rows at a time.
QImage scaledInBands(const QImage& source, QSize size);

} // namespace ScaledRead
