/*
 * Builds the picture and raw files that the viewer tests open, inside the fixture's temporary
 * folder. Pictures come from one four-colour painter and go to disk directly, or through memory
 * when an orientation tag must be spliced in. A failed write is recorded as a test failure, yet
 * the path is still returned.
 */
#include "ViewerFixture.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>

QImage ViewerFixture::quarters(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    const int w = size.width() / 2, h = size.height() / 2;
    // The image starts uninitialised, so the four rectangles must cover it; the right and bottom
    // ones take the remainder, as 2 + 3 for a width of 5.
    p.fillRect(0, 0, w, h, Qt::red);
    p.fillRect(w, 0, size.width() - w, h, Qt::green);
    p.fillRect(0, h, w, size.height() - h, Qt::blue);
    p.fillRect(w, h, size.width() - w, size.height() - h, Qt::white);
    return image;
}

std::string ViewerFixture::writeImage(const std::string& name, QSize size, const char* format) const
{
    const std::string target = path(name);
    EXPECT_TRUE(quarters(size).save(QString::fromStdString(target), format));
    return target;
}

std::string ViewerFixture::writeFile(const std::string& name, const QByteArray& bytes) const
{
    const std::string target = path(name);
    // The destructor closes and flushes the file on return.
    QFile file(QString::fromStdString(target));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return target;
}

std::string ViewerFixture::writeTurnedJpeg(const std::string& name, QSize stored) const
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(quarters(stored).save(&buffer, "JPEG"));
    // APP1 "Exif": a little-endian TIFF header and one IFD entry, Orientation (0x0112) = 6.
    const char tiff[] = "II*\x00\x08\x00\x00\x00"           // header, IFD at 8
                        "\x01\x00"                          // one entry
                        "\x12\x01\x03\x00\x01\x00\x00\x00"  // tag, SHORT, count 1
                        "\x06\x00\x00\x00"                  // value 6
                        "\x00\x00\x00\x00";                 // no next IFD
    QByteArray payload = QByteArray("Exif\0\0", 6) + QByteArray(tiff, sizeof tiff - 1);
    QByteArray segment("\xFF\xE1", 2);
    // The length counts its own two bytes but not the marker: 32 + 2 = 34, stored high byte first.
    const int length = int(payload.size()) + 2;
    segment.append(char(length >> 8)).append(char(length & 0xFF)).append(payload);
    jpeg.insert(2, segment); // right after the start-of-image marker
    return writeFile(name, jpeg);
}
