#pragma once

#include <QImage>
#include <QSize>
#include <string>

// Reads one image file for the viewer, on a worker thread: turned upright by its
// orientation tag, and decoded no larger than `target` (the view's size in device
// pixels, the image fitted into it) so a huge picture costs what the screen shows.
// Nothing is allocated above `limitBytes`: such an image is reported unreadable.
namespace ImageDecode {

struct Result {
    QImage pixels;   // null when the file cannot be read
    QSize fullSize;  // the upright image's own size in pixels
};

inline constexpr qint64 defaultLimitBytes = 512LL * 1024 * 1024;

// The most time one picture may take.
inline constexpr int timeLimitMs = 10000;

// `target` empty: the full size (still within the limit). Decoded by a helper
// (platform/DecodeHelper) with its memory and time bounded: a file that breaks
// them, or crashes its decoder, is unreadable.
Result decode(const std::string& path, QSize target, qint64 limitBytes = defaultLimitBytes);
// The same in this process: what the helper runs.
Result decodeHere(const std::string& path, QSize target, qint64 limitBytes = defaultLimitBytes);

// The size to decode a `full` image at for a `target` box: fitted, never enlarged.
QSize fittedSize(QSize full, QSize target);

} // namespace ImageDecode
