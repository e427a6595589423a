#pragma once

#include <QByteArray>
#include <QStringView>
#include <optional>

// A drawing made safe for the SVG renderer, which would load any file an
// <image> names: blocking on a FIFO, or recursing without end into a drawing
// that names itself. The document is read with the XML reader the renderer
// uses and written out again without any reference to something outside it:
// only references inside the document ("#id", never on an <image>) and
// embedded raster pictures (base64 "data:" PNG, JPEG, GIF or WebP) stay. The
// document type with its entity declarations, processing instructions and
// comments are left out. A compressed drawing (svgz) is inflated first.
namespace SvgScrub {

inline constexpr qsizetype defaultMaxBytes = 32 * 1024 * 1024;

// The cleaned document; nothing when it is not well-formed XML or when it, or
// what it inflates to, is larger than `maxBytes`.
std::optional<QByteArray> clean(const QByteArray& document, qsizetype maxBytes = defaultMaxBytes);

// True when an href of an element named `element` may stay.
bool allowedReference(QStringView element, QStringView value);

} // namespace SvgScrub
