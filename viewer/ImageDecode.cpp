#include "viewer/ImageDecode.h"

#include "core/SvgScrub.h"
#include "core/Sys.h"
#include "platform/DecodeHelper.h"
#include "viewer/Media.h"
#include "viewer/ScaledRead.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <libheif/heif.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <memory>
#include <unistd.h>

namespace ImageDecode {

namespace {

bool withinLimit(QSize size, qint64 limitBytes)
{
    return size.width() > 0 && size.height() > 0 && qint64(size.width()) * size.height() * 4 <= limitBytes;
}

// The file is opened by its bytes, so a name that is not UTF-8 reads as well.
// Only a regular file is opened, so an item swapped for a FIFO or a device
// after the viewer looked at it is never opened nor handed to the decoder.
bool openBytes(const std::string& path, QFile& file)
{
    const int fd = Sys::openRegularFile(path);
    if (fd < 0)
        return false;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

Result decodeHeif(const std::string& path, QSize target, qint64 limitBytes)
{
    Result result;
    std::unique_ptr<heif_context, decltype(&heif_context_free)> ctx(heif_context_alloc(), heif_context_free);
    if (!ctx || heif_context_read_from_file(ctx.get(), path.c_str(), nullptr).code != heif_error_Ok)
        return result;
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(ctx.get(), &rawHandle).code != heif_error_Ok)
        return result;
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(rawHandle, heif_image_handle_release);
    // The handle's size is already upright: libheif applies the rotation and
    // mirroring the file asks for while decoding.
    const QSize full(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()));
    result.fullSize = full;
    if (!withinLimit(full, limitBytes))
        return result;
    heif_image* rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code
        != heif_error_Ok)
        return result;
    std::unique_ptr<heif_image, decltype(&heif_image_release)> image(rawImage, heif_image_release);
    int stride = 0;
    const uint8_t* data = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int w = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int h = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!data || w <= 0 || h <= 0)
        return result;
    QImage pixels = QImage(data, w, h, stride, QImage::Format_RGBA8888).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QSize want = target.isEmpty() ? full : fittedSize(full, target);
    if (want != pixels.size())
        pixels = pixels.scaled(want, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    result.pixels = pixels;
    return result;
}

Result decodeSvg(const std::string& path, QSize target, qint64 limitBytes)
{
    Result result;
    QFile file;
    if (!openBytes(path, file))
        return result;
    // The renderer only sees the drawing once nothing outside it is named any more.
    const std::optional<QByteArray> document = SvgScrub::clean(file.read(SvgScrub::defaultMaxBytes + 1));
    if (!document)
        return result;
    QSvgRenderer renderer(*document);
    if (!renderer.isValid())
        return result;
    const QSize full = renderer.defaultSize();
    result.fullSize = full;
    const QSize want = target.isEmpty() ? full : fittedSize(full, target);
    if (!withinLimit(want, limitBytes))
        return result;
    QImage pixels(want, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(Qt::transparent);
    QPainter painter(&pixels);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(want)));
    painter.end();
    result.pixels = pixels;
    return result;
}

} // namespace

QSize fittedSize(QSize full, QSize target)
{
    if (full.isEmpty())
        return full;
    if (target.isEmpty() || (full.width() <= target.width() && full.height() <= target.height()))
        return full;
    const double s = std::min(double(target.width()) / full.width(), double(target.height()) / full.height());
    return QSize(std::max(1, int(full.width() * s + 0.5)), std::max(1, int(full.height() * s + 0.5)));
}

Result decode(const std::string& path, QSize target, qint64 limitBytes)
{
    // Only a regular file (or a link to one) is a picture. The type is read
    // without opening anything: a FIFO named like a picture is refused at once,
    // never handed to the decoder to wait on, and a writer waiting on it is not
    // released.
    const std::optional<Sys::Stat> status = Sys::statFollowing(path);
    if (!status || !S_ISREG(status->mode))
        return {};
    DecodeHelper::Request request;
    request.job = DecodeHelper::Job::viewerImage;
    request.path = path;
    request.box = target;
    request.pixelLimit = limitBytes;
    // The decoder's own working memory comes on top of the picture's pixels.
    request.memoryLimit = 2 * limitBytes + 256LL * 1024 * 1024;
    request.timeLimitMs = timeLimitMs;
    const std::optional<DecodeHelper::Reply> reply = DecodeHelper::run(request);
    Result result;
    if (reply) {
        result.pixels = reply->image;
        result.fullSize = reply->fullSize;
    }
    return result;
}

Result decodeHere(const std::string& path, QSize target, qint64 limitBytes)
{
    const QString ext = Media::extension(path);
    if (ext == QLatin1String("heic") || ext == QLatin1String("heif") || ext == QLatin1String("hif"))
        return decodeHeif(path, target, limitBytes);
    if (ext == QLatin1String("svg") || ext == QLatin1String("svgz"))
        return decodeSvg(path, target, limitBytes);

    Result result;
    QFile file;
    if (!openBytes(path, file))
        return result;
    // A drawing under another name goes to the drawing path, never to the
    // reader's own SVG plugin.
    const QByteArray format = QImageReader::imageFormat(&file);
    if (format.startsWith("svg")) {
        file.close();
        return decodeSvg(path, target, limitBytes);
    }
    QImageReader reader(&file, format);
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(int(std::max<qint64>(1, limitBytes / (1024 * 1024))));
    QSize stored = reader.size();
    if (!stored.isValid()) {
        // A reader that cannot tell the size up front decodes in full (within the limit).
        QImage all = reader.read();
        if (all.isNull())
            return result;
        result.fullSize = all.size();
        const QSize want = target.isEmpty() ? all.size() : fittedSize(all.size(), target);
        result.pixels = want == all.size() ? all : all.scaled(want, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return result;
    }
    // The orientation tag turns the stored picture: a quarter turn swaps its sides.
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    const QSize upright = turned ? stored.transposed() : stored;
    result.fullSize = upright;
    const QSize want = target.isEmpty() ? upright : fittedSize(upright, target);
    if (!withinLimit(want, limitBytes))
        return result;
    QImage pixels = ScaledRead::read(reader, turned ? want.transposed() : want);
    if (pixels.isNull())
        return result;
    if (pixels.format() != QImage::Format_RGB32 && pixels.format() != QImage::Format_ARGB32_Premultiplied)
        pixels = pixels.convertToFormat(pixels.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                 : QImage::Format_RGB32);
    result.pixels = pixels;
    return result;
}

} // namespace ImageDecode
