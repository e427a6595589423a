#pragma once

#include "platform/CancelToken.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <string>

// What the preview beside a pane's list shows for one item, read off the main
// thread: a picture (images, SVG drawings, a PDF's first page) decoded straight
// to the size shown, the start of a text file, or the facts for a card (folders,
// audio and video, archive members and everything else).
struct PreviewRequest {
    std::string path;
    bool isDir = false;
    bool inArchive = false; // an archive virtual path: nothing on disk to read
    QSize box;              // the area to fill, in device pixels
};

struct PreviewContent {
    enum class Kind { card, image, text };
    Kind kind = Kind::card;
    QImage image;
    QString text;
    bool truncated = false; // the text goes on past what is shown
    QStringList details;    // lines of the card under the name (image size, media facts, item count)
};

namespace PreviewLoader {

// The most text shown, in bytes.
constexpr int textLimit = 128 * 1024;
// The most memory one decoded picture may take, in megabytes.
constexpr int imageLimitMb = 256;

// The bounds of one picture's, drawing's, document's or media file's decoding.
constexpr qint64 memoryLimitBytes = 320LL * 1024 * 1024;
constexpr int timeLimitMs = 5000;

// Reads text files and folders here; pictures, drawings, documents and media
// go to a decoding helper (platform/DecodeHelper), so a hostile file never
// crashes, holds or exhausts the program: it shows as unreadable.
PreviewContent load(const PreviewRequest& request, const CancelToken& token);
// The same, every kind decoded in this process: what the helper runs.
PreviewContent loadHere(const PreviewRequest& request, const CancelToken& token);

// The size a picture of `source` pixels is decoded to for `box` (never enlarged).
QSize fitted(const QSize& source, const QSize& box);

} // namespace PreviewLoader
