#pragma once

#include <QColor>
#include <QFile>
#include <QImage>
#include <QString>
#include <cstdlib>
#include <string>

// A diagram as scanners and drawing programs save it: a PNG of one bit per
// pixel with a two-entry palette, blue on white. The blue block covers the
// middle third of the width and height; the rest is white.
namespace TwoColourPng {

inline const QColor blue(20, 60, 230);

// Writes the picture and tells whether the file really holds a 1-bit palette
// image (IHDR bit depth 1, colour type 3).
inline bool write(const std::string& path, QSize size)
{
    QImage image(size, QImage::Format_Mono);
    image.setColorTable({QColor(Qt::white).rgb(), blue.rgb()});
    image.fill(0);
    for (int y = size.height() / 3; y < 2 * size.height() / 3; ++y)
        for (int x = size.width() / 3; x < 2 * size.width() / 3; ++x)
            image.setPixel(x, y, 1);
    if (!image.save(QString::fromStdString(path), "PNG"))
        return false;
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(26);
    return head.size() == 26 && head.mid(12, 4) == "IHDR" && head[24] == 1 && head[25] == 3;
}

inline bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 60;
}

// How many pixels of `shown` (the whole picture at any size) are not what the
// picture holds there: blue inside the middle block, white outside it. A
// margin around the block's edges is left out, where scaling blends the two.
inline int wrongPixels(const QImage& shown)
{
    const int w = shown.width(), h = shown.height();
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool nearEdgeX = std::abs(x - w / 3) <= 2 || std::abs(x - 2 * w / 3) <= 2;
            const bool nearEdgeY = std::abs(y - h / 3) <= 2 || std::abs(y - 2 * h / 3) <= 2;
            if (nearEdgeX || nearEdgeY)
                continue;
            const bool inside = x > w / 3 && x < 2 * w / 3 && y > h / 3 && y < 2 * h / 3;
            if (!near(shown.pixelColor(x, y), inside ? blue : QColor(Qt::white)))
                ++wrong;
        }
    return wrong;
}

} // namespace TwoColourPng
