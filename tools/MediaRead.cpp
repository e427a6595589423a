/*
 * Builds the one-line descriptions by reading headers and metadata, with no picture or sound
 * decoded for display. Images go through one checked descriptor, then by kind: HEIF by its
 * extension, drawings by their detected format, the rest through QImageReader with libexif adding
 * date and camera. Sounds and videos go through a libavformat container. Each path collects its
 * parts in a list and joins them with commas, so a reader that finds nothing ends with the empty
 * text.
 */
#include "tools/MediaRead.h"

#include "core/SvgScrub.h"
#include "core/Sys.h"
#include "core/VisibleText.h"
#include "tools/MediaInfo.h"
#include "viewer/Media.h"
#include "viewer/MediaContainer.h"

#include <QFile>
#include <QImageIOHandler>
#include <QImageReader>
#include <QStringList>
#include <QSvgRenderer>
#include <chrono>
#include <climits>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libexif/exif-data.h>
#include <libexif/exif-loader.h>
#include <libheif/heif.h>
}

namespace MediaRead {

namespace {

const QString times = QStringLiteral(" × ");

// A descriptor on the path when it names a regular file; nothing else is
// opened, so a FIFO never is.
class RegularFile {
public:
    // A refused or failed open leaves fd() at -1 and size() at 0, so callers test fd() first. The
    // size is the one seen at opening and does not follow later changes to the file.
    explicit RegularFile(const std::string& path)
    {
        struct stat st {};
        fd_ = Sys::openRegularFile(path, nullptr, &st);
        if (fd_ >= 0)
            size_ = st.st_size;
    }
    ~RegularFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // The destructor closes the descriptor, so a copy would close the same number twice.
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    int fd() const { return fd_; }
    int64_t size() const { return size_; }

private:
    int fd_ = -1;
    int64_t size_ = 0;
};

QString size(long long width, long long height) { return QString::number(width) + times + QString::number(height); }

// An ASCII EXIF value as stored, up to its terminating NUL.
QString asciiTag(ExifData* data, ExifIfd ifd, ExifTag tag)
{
    ExifEntry* entry = exif_content_get_entry(data->ifd[ifd], tag);
    if (!entry || entry->format != EXIF_FORMAT_ASCII || !entry->data || entry->size == 0)
        return {};
    const char* text = reinterpret_cast<const char*>(entry->data);
    size_t length = 0;
    // The entry's size bounds the scan because a stored value may lack its NUL.
    while (length < entry->size && text[length] != '\0')
        ++length;
    return QString::fromUtf8(text, qsizetype(length));
}

// Takes over the caller's reference to `data` and releases it at the end; null is accepted and
// adds nothing. A missing tag adds no part, so a model may directly follow the size.
void appendExif(QStringList& parts, ExifData* data)
{
    if (!data)
        return;
    // The texts are the camera's, shown on one line with their controls made visible.
    const QString taken = asciiTag(data, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL);
    if (!taken.isEmpty())
        parts << VisibleText::of(taken);
    const QString model = asciiTag(data, EXIF_IFD_0, EXIF_TAG_MODEL);
    if (!model.isEmpty())
        parts << VisibleText::of(model);
    exif_data_unref(data);
}

// EXIF data read from the start of the file; the loader stops once it has the
// APP1 block, and never reads more than a few megabytes.
ExifData* exifFromFile(int fd)
{
    ExifLoader* loader = exif_loader_new();
    if (!loader)
        return nullptr;
    unsigned char buffer[65536];
    off_t offset = 0;
    while (offset < (8 << 20)) {
        // pread leaves the descriptor's own offset alone, so the scan starts at byte 0 whatever
        // QImageReader has consumed before. End of file and a read error both end the loop, and
        // the loader then gives what it has gathered.
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n <= 0)
            break;
        offset += n;
        if (!exif_loader_write(loader, buffer, unsigned(n)))
            break;
    }
    // The loader hands out a reference of its own, so the data outlives the loader; appendExif()
    // drops that reference.
    ExifData* data = exif_loader_get_data(loader);
    exif_loader_unref(loader);
    return data;
}

bool isHeif(const std::string& path)
{
    const QString ext = Media::extension(path);
    return ext == QLatin1String("heic") || ext == QLatin1String("heif") || ext == QLatin1String("hif");
}

QString heifImage(const RegularFile& file)
{
    // HEIF keeps its boxes anywhere in the file, so it is read whole; a file too
    // large to be a picture is not described.
    if (file.size() <= 0 || file.size() > (512LL << 20))
        return {};
    QByteArray bytes(qsizetype(file.size()), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(file.fd(), bytes.data() + done, size_t(bytes.size() - done), done);
        // A file that became shorter since it was opened ends here. No libheif object exists yet,
        // so there is nothing to release.
        if (n <= 0)
            return {};
        done += n;
    }
    heif_context* ctx = heif_context_alloc();
    QStringList parts;
    heif_image_handle* handle = nullptr;
    // libheif works directly on `bytes` here, so the buffer must stay alive and unchanged until
    // heif_context_free().
    if (heif_context_read_from_memory_without_copy(ctx, bytes.constData(), size_t(bytes.size()), nullptr).code
            == heif_error_Ok
        && heif_context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok) {
        // The handle's size already follows the file's rotation and mirroring.
        const int width = heif_image_handle_get_width(handle);
        const int height = heif_image_handle_get_height(handle);
        if (width > 0 && height > 0) {
            parts << size(width, height);
            heif_item_id id = 0;
            if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) == 1) {
                const size_t length = heif_image_handle_get_metadata_size(handle, id);
                QByteArray exif(qsizetype(length), Qt::Uninitialized);
                // The block starts with a 4-byte offset to the TIFF header.
                if (length > 4 && heif_image_handle_get_metadata(handle, id, exif.data()).code == heif_error_Ok) {
                    const quint32 skip = (quint32(uchar(exif[0])) << 24) | (quint32(uchar(exif[1])) << 16)
                                         | (quint32(uchar(exif[2])) << 8) | quint32(uchar(exif[3]));
                    // `length` is above 4 here, so the subtraction cannot wrap, and at least one
                    // byte remains after the skip. With the offset bytes 0 0 0 6, the data is
                    // taken from byte 10 on, just past an "Exif" header of 6 bytes.
                    if (skip < length - 4) {
                        QByteArray tiff = exif.mid(4 + qsizetype(skip));
                        // libexif expects the 6-byte "Exif" header before the TIFF data. It is
                        // already there when the offset is 0 and the header follows; when the
                        // offset has skipped it, it is put back.
                        if (!tiff.startsWith("Exif"))
                            tiff.prepend(QByteArray("Exif\0\0", 6));
                        appendExif(parts, exif_data_new_from_data(reinterpret_cast<const unsigned char*>(tiff.constData()),
                                                                  unsigned(tiff.size())));
                    }
                }
            }
        }
        heif_image_handle_release(handle);
    }
    heif_context_free(ctx);
    return parts.join(QStringLiteral(", "));
}

// A drawing's own size, read by the renderer once nothing outside the drawing
// is named any more.
QString drawingSize(QIODevice& device)
{
    // One byte more than the limit is requested, so an oversized drawing arrives longer than the
    // limit instead of being cut to exactly that length.
    const std::optional<QByteArray> document = SvgScrub::clean(device.read(SvgScrub::defaultMaxBytes + 1));
    if (!document)
        return {};
    const QSvgRenderer renderer(*document);
    const QSize own = renderer.defaultSize();
    return renderer.isValid() && own.width() > 0 && own.height() > 0 ? size(own.width(), own.height()) : QString();
}

} // namespace

const char* formatWhitelist() { return MediaContainer::formatWhitelist(); }

QString image(const std::string& path)
{
    RegularFile file(path);
    if (file.fd() < 0)
        return {};
    if (isHeif(path))
        return heifImage(file);
    QFile device;
    // `file` stays the owner of the descriptor: closing `device` must leave it open for the EXIF
    // read below, and it must be closed only once.
    if (!device.open(file.fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return {};
    const QByteArray format = QImageReader::imageFormat(&device);
    if (format.startsWith("svg"))
        return drawingSize(device);
    QImageReader reader(&device, format);
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(true);
    const QSize raw = reader.size();
    if (!raw.isValid() || raw.width() <= 0 || raw.height() <= 0)
        return {};
    // size() gives the stored size even with auto-transform on, so the sides are swapped by hand.
    // The Rotate90 bit is also part of the 270-degree turn and of the mirrored quarter turns, but
    // not of 180: a stored 4000 by 3000 with either quarter turn reads "3000 × 4000".
    const bool quarterTurn = reader.transformation() & QImageIOHandler::TransformationRotate90;
    QStringList parts{quarterTurn ? size(raw.height(), raw.width()) : size(raw.width(), raw.height())};
    device.close();
    appendExif(parts, exifFromFile(file.fd()));
    return parts.join(QStringLiteral(", "));
}

QString playable(const std::string& path)
{
    const MediaContainer container(path, std::chrono::seconds(10));
    AVFormatContext* ctx = container.context();
    QStringList parts;
    if (ctx) {
        // Probing may stop at the deadline with partial data, so a late result is dropped whole
        // rather than shown incomplete.
        if (avformat_find_stream_info(ctx, nullptr) >= 0 && !container.pastDeadline()) {
            const AVStream* video = nullptr;
            const AVStream* audio = nullptr;
            // The first stream of each type wins. Since cover pictures are passed over, a song
            // with a cover leaves `video` null and is described by its data rate.
            for (unsigned i = 0; i < ctx->nb_streams; ++i) {
                const AVStream* st = ctx->streams[i];
                // A cover picture is a video stream of one frame, not the video.
                if (!video && st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO
                    && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
                    video = st;
                if (!audio && st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                    audio = st;
            }
            if (video && video->codecpar->width > 0 && video->codecpar->height > 0) {
                long long w = video->codecpar->width, h = video->codecpar->height;
                const auto* matrix = reinterpret_cast<const int32_t*>(
                    av_stream_get_side_data(video, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
                if (matrix) {
                    const double degrees = av_display_rotation_get(matrix);
                    // An odd number of quarter turns swaps the sides, in either direction: -90
                    // gives 1, so 1920 by 1080 reads "1080 × 1920", while 180 gives 2 and changes
                    // nothing. A matrix without a usable angle yields NaN, which is tested before
                    // rounding.
                    if (std::isfinite(degrees) && std::llround(std::fabs(degrees) / 90.0) % 2 == 1)
                        std::swap(w, h);
                }
                parts << size(w, h);
            } else if (audio) {
                int64_t rate = audio->codecpar->bit_rate;
                // The container's rate covers all its streams, so it stands for the sound only
                // when that is the single one. 128000 bits per second reads "128 kb/s".
                if (rate <= 0 && ctx->nb_streams == 1)
                    rate = ctx->bit_rate;
                if (rate > 0)
                    parts << QString::number(rate / 1000) + QStringLiteral(" kb/s");
            }
            // AV_NOPTS_VALUE (an indefinite stream) is negative and gives no part.
            if (ctx->duration > 0) {
                // The duration counts microseconds (AV_TIME_BASE is 1000000): 75500000 is 75.5
                // seconds and reads "1:16". It is prepended because the picture size or data rate
                // is already in the list.
                const QString length = MediaInfo::duration(double(ctx->duration) / AV_TIME_BASE);
                if (!length.isEmpty())
                    parts.prepend(length);
            }
        }
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace MediaRead
