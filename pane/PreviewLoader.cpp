/*
 * Turns one path into the content of a preview: a picture, the start of a text, or the lines of a
 * card. Both entry points open a regular file once and sort it by its name and first bytes; a
 * folder is counted instead. load() reads text and folders itself and sends the other kinds to
 * DecodeHelper by path, while loadHere() runs the reader for each kind directly. A read that fails
 * also comes back as a card, with or without a line saying why, so callers have no separate error
 * case. Cancellation is looked at between steps, and the content of a cancelled call is not meant
 * to be shown.
 */
#include "pane/PreviewLoader.h"

#include "core/Fmt.h"
#include "core/Lang.h"
#include "core/Sys.h"
#include "core/SvgScrub.h"
#include "core/SysError.h"
#include "core/VisibleText.h"
#include "pane/MediaProbe.h"
#include "platform/DecodeHelper.h"
#include "platform/UniqueFd.h"
#include "viewer/ScaledRead.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <QPdfDocument>
#include <QSvgRenderer>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads up to `limit` bytes from the start of the file and returns what it got, which is shorter
// at the end of the file or after an error. pread leaves the descriptor's own position alone, so
// the same descriptor can be sniffed here and then read from the beginning by another reader.
QByteArray readHead(int fd, qint64 limit)
{
    QByteArray data;
    data.resize(limit);
    qint64 got = 0;
    while (got < limit) {
        const ssize_t n = ::pread(fd, data.data() + got, size_t(limit - got), got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    data.resize(got);
    return data;
}

QString pixelsText(const QSize& size)
{
    return QString::number(size.width()) + QStringLiteral(" × ") + QString::number(size.height())
           + QStringLiteral(" pixels");
}

// Without details the card is not blank: the view adds the name, kind, size and date itself.
PreviewContent card(QStringList details = {})
{
    PreviewContent c;
    c.kind = PreviewContent::Kind::card;
    c.details = std::move(details);
    return c;
}

// The helper that decodes pictures could not be started: the card says so,
// naming the program and why, in place of the file's "unreadable".
PreviewContent noHelper(const DecodeHelper::StartFailure& failure)
{
    return card({Lang::text("The helper program tarvelo-decode could not be started:",
                            "Le programme auxiliaire tarvelo-decode n'a pas pu être lancé :"),
                 VisibleText::path(failure.program) + Lang::text(": ", " : ")
                     + SysError::fromErrno(failure.error).message});
}

PreviewContent picture(QImage image)
{
    PreviewContent c;
    c.kind = PreviewContent::Kind::image;
    c.image = std::move(image);
    return c;
}

PreviewContent loadSvg(int fd, const QSize& box);

PreviewContent loadImage(int fd, const QSize& box)
{
    QFile file;
    // The descriptor belongs to the caller's UniqueFd, so QFile must not close it as well.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return card();
    // The format is decided from the content once: a drawing goes to the
    // drawing path, never to the reader's own SVG plugin.
    const QByteArray format = QImageReader::imageFormat(&file);
    // loadSvg() reads by offset from the start of the file, so what the format check consumed does
    // not matter.
    if (format.startsWith("svg"))
        return loadSvg(fd, box);
    QImageReader reader(&file, format);
    // With detection on, the reader could try other plugins by content and undo the choice made
    // above.
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(true);
    // A picture that claims enormous dimensions is refused before any pixel is
    // decoded; JPEG decoders scale while decoding, so photos never need it.
    reader.setAllocationLimit(PreviewLoader::imageLimitMb);
    const QSize source = reader.size();
    QSize scaled;
    if (source.isValid()) {
        QSize target = box;
        // The scaled size applies before the picture is turned, so the box is turned instead. This
        // bit is set in all the quarter-turn orientations, mirrored or not. A 4000 × 3000 photo to
        // be turned, for a 600 × 800 box, is fitted to 800 × 600 and ends up 600 × 800; against
        // the unturned box it would end up only 450 × 600.
        if (reader.transformation() & QImageIOHandler::TransformationRotate90)
            target.transpose();
        scaled = PreviewLoader::fitted(source, target);
    }
    QImage image = ScaledRead::read(reader, scaled);
    if (image.isNull()) {
        QStringList details;
        if (source.isValid())
            details << pixelsText(source);
        // The reason is worked out from the claimed size at four bytes a pixel, not from the
        // reader's error. The limit of 256 MB is 67,108,864 pixels: 10000 × 8000 is over it, 8192
        // × 8192 is exactly on it and is not called too large. The 64-bit product keeps huge
        // claimed sizes from overflowing.
        const bool tooLarge = source.isValid()
                              && qint64(source.width()) * source.height() * 4
                                     > qint64(PreviewLoader::imageLimitMb) * 1024 * 1024;
        details << (tooLarge ? Lang::text("Too large to preview", "Trop grande pour l'aperçu")
                             : Lang::text("Unreadable image", "Image illisible"));
        return card(details);
    }
    return picture(std::move(image));
}

// One byte more than the maximum is read, so that a file over the limit arrives longer than it
// instead of looking like a complete drawing.
PreviewContent loadSvg(int fd, const QSize& box)
{
    // Drawings are text; a huge one is not a drawing worth reading whole. The
    // renderer only sees it once nothing outside it is named any more.
    const std::optional<QByteArray> data = SvgScrub::clean(readHead(fd, SvgScrub::defaultMaxBytes + 1));
    if (!data)
        return card({Lang::text("Unreadable image", "Image illisible")});
    QSvgRenderer renderer(*data);
    if (!renderer.isValid())
        return card({Lang::text("Unreadable image", "Image illisible")});
    QSize size = renderer.defaultSize();
    if (size.isEmpty())
        size = box;
    // Unlike pictures, drawings are also enlarged, since they stay sharp: a 24 × 24 icon in an 800
    // × 600 box is drawn at 600 × 600.
    size = size.scaled(box, Qt::KeepAspectRatio);
    // A very long, thin drawing can round down to nothing: 10000 × 1 in an 800 × 600 box gives 800
    // × 0.
    if (size.isEmpty())
        return card();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, and the parts the drawing leaves bare must be
    // clear.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    return picture(std::move(image));
}

PreviewContent loadPdf(int fd, const QSize& box)
{
    QPdfDocument document;
    // The open descriptor by name: the document reads exactly the file we opened.
    document.load(QStringLiteral("/proc/self/fd/") + QString::number(fd));
    // A document that needs a password to open does not become ready either, and gets the same
    // message.
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1)
        return card({Lang::text("Unreadable document", "Document illisible")});
    const QSizeF points = document.pagePointSize(0);
    // The page size is in points and only its proportions matter here: an A4 page of 595 × 842 in
    // an 800 × 800 box is rendered at 565 × 800.
    QSize size = points.toSize().scaled(box, Qt::KeepAspectRatio);
    if (size.isEmpty())
        return card();
    QImage page = document.render(0, size);
    document.close();
    if (page.isNull())
        return card({Lang::text("Unreadable document", "Document illisible")});
    // Pages are drawn on white, as on paper.
    QImage white(page.size(), QImage::Format_RGB32);
    white.fill(Qt::white);
    QPainter painter(&white);
    painter.drawImage(0, 0, page);
    painter.end();
    return picture(std::move(white));
}

PreviewContent loadText(int fd)
{
    // The extra byte tells a file of exactly textLimit bytes, shown whole, from a longer one.
    QByteArray data = readHead(fd, PreviewLoader::textLimit + 1);
    // A zero byte marks the data as binary, whatever its type says.
    if (data.contains('\0'))
        return card();
    PreviewContent c;
    c.kind = PreviewContent::Kind::text;
    c.truncated = data.size() > PreviewLoader::textLimit;
    if (c.truncated) {
        data.truncate(PreviewLoader::textLimit);
        // Do not cut a UTF-8 sequence in two.
        while (!data.isEmpty() && (uchar(data.back()) & 0xC0) == 0x80)
            data.chop(1);
        // The loop has removed the continuation bytes at the end; their lead byte goes too. A cut
        // after E2 82, the first two bytes of a three-byte character, drops both. A complete
        // multi-byte character right at the cut is dropped as well, which costs one character of
        // preview.
        if (!data.isEmpty() && uchar(data.back()) >= 0xC0)
            data.chop(1);
    }
    c.text = QString::fromUtf8(data);
    return c;
}

PreviewContent loadFolder(const std::string& path, const CancelToken& token)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return card();
    // On success the stream owns the descriptor and closedir() closes it; only the failure path
    // closes it by hand.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return card();
    }
    // Enough to tell a big folder from a small one; the exact count of a huge one
    // is not worth the wait.
    constexpr int64_t limit = 100000;
    int64_t n = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        // The token is looked at once every 1024 entries. A cancelled count returns the partial
        // number, which the view discards because it checks the token again.
        if (++n >= limit || ((n & 1023) == 0 && token.isCancelled()))
            break;
    }
    ::closedir(dir);
    QString text = Fmt::count(n) + (n >= limit ? QStringLiteral("+") : QString());
    text += QLatin1Char(' ') + Lang::plural(n, "item", "items", "élément", "éléments");
    return card({text});
}

// Non-blocking, so a FIFO or a device never holds the worker; only regular
// files are opened.
UniqueFd openRegular(const std::string& path) { return UniqueFd(Sys::openRegularFile(path)); }

bool isFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Decides which reader is used and, in load(), whether the helper is needed and which message a
// failure shows.
enum class Kind { drawing, picture, document, media, text, other };

// What a file is, from its name and its first bytes.
Kind kindOf(int fd, const std::string& path)
{
    static const QMimeDatabase mimes;
    const QByteArray head = readHead(fd, 4096);
    const std::string name = Sys::lastComponent(path);
    const QMimeType type =
        mimes.mimeTypeForFileNameAndData(QString::fromUtf8(name.data(), qsizetype(name.size())), head);
    // Drawings come first because their type also begins with "image/" and, being XML, can count
    // as text further down.
    if (type.inherits(QStringLiteral("image/svg+xml")) || type.inherits(QStringLiteral("image/svg+xml-compressed")))
        return Kind::drawing;
    static const QList<QByteArray> readable = QImageReader::supportedMimeTypes();
    // An image type that no installed Qt plugin reads goes on to the tests below, and may still be
    // shown as text.
    if (type.name().startsWith(QLatin1String("image/")) && readable.contains(type.name().toLatin1()))
        return Kind::picture;
    if (type.inherits(QStringLiteral("application/pdf")))
        return Kind::document;
    if (type.name().startsWith(QLatin1String("audio/")) || type.name().startsWith(QLatin1String("video/")))
        return Kind::media;
    // Inheritance takes in scripts, source code and other types derived from plain text.
    if (type.inherits(QStringLiteral("text/plain")))
        return Kind::text;
    return Kind::other;
}

} // namespace

namespace PreviewLoader {

QSize fitted(const QSize& source, const QSize& box)
{
    // With no usable box the picture keeps its own size.
    if (!source.isValid() || source.isEmpty() || box.isEmpty())
        return source;
    if (source.width() <= box.width() && source.height() <= box.height())
        return source;
    QSize size = source.scaled(box, Qt::KeepAspectRatio);
    // Rounding can leave a side of zero: 10000 × 10 in an 800 × 600 box scales to 800 × 0 and
    // becomes 800 × 1.
    return size.expandedTo(QSize(1, 1));
}

PreviewContent loadHere(const PreviewRequest& request, const CancelToken& token)
{
    if (request.inArchive || token.isCancelled())
        return card();
    if (request.isDir)
        return loadFolder(request.path, token);
    const UniqueFd fd = openRegular(request.path);
    // isDir can be unset for something that is a folder on disk, so a failed open is checked once
    // more before giving up.
    if (!fd)
        return isFolder(request.path) ? loadFolder(request.path, token) : card();

    const Kind kind = kindOf(fd.get(), request.path);
    if (token.isCancelled())
        return card();
    switch (kind) {
    case Kind::drawing:
        return loadSvg(fd.get(), request.box);
    case Kind::picture:
        return loadImage(fd.get(), request.box);
    case Kind::document:
        return loadPdf(fd.get(), request.box);
    case Kind::media:
        return card(MediaProbe::describe(request.path, token));
    case Kind::text:
        return loadText(fd.get());
    case Kind::other:
        break;
    }
    return card();
}

// The steps up to the kind mirror loadHere(); a change to one usually belongs in the other.
PreviewContent load(const PreviewRequest& request, const CancelToken& token)
{
    if (request.inArchive || token.isCancelled())
        return card();
    if (request.isDir)
        return loadFolder(request.path, token);
    const UniqueFd fd = openRegular(request.path);
    if (!fd)
        return isFolder(request.path) ? loadFolder(request.path, token) : card();
    const Kind kind = kindOf(fd.get(), request.path);
    if (token.isCancelled())
        return card();
    if (kind == Kind::text)
        return loadText(fd.get());
    if (kind == Kind::other)
        return card();
    // Pictures, drawings, documents and media are decoded by a helper, within
    // its bounds; one that breaks them shows as unreadable.
    DecodeHelper::Request job;
    job.job = DecodeHelper::Job::preview;
    // The job carries the path and not the kind found above or the descriptor.
    job.path = request.path;
    job.box = request.box;
    // The same bound as in loadImage(). The cast comes before the product, which would overflow an
    // int if the limit were raised to 2048 MB.
    job.pixelLimit = qint64(imageLimitMb) * 1024 * 1024;
    job.memoryLimit = memoryLimitBytes;
    job.timeLimitMs = timeLimitMs;
    // The reply's texts go on the card as they come, so the language has to be sent along.
    job.english = Lang::en();
    const std::optional<DecodeHelper::Reply> reply = DecodeHelper::run(job);
    // run() is not given the token, so a cancellation made meanwhile is noticed only here.
    if (token.isCancelled())
        return card();
    if (!reply) {
        // Asked only when there is no reply, to tell a helper that did not start from a file it
        // could not decode.
        if (const std::optional<DecodeHelper::StartFailure> failure = DecodeHelper::startFailure())
            return noHelper(*failure);
        if (kind == Kind::document)
            return card({Lang::text("Unreadable document", "Document illisible")});
        if (kind == Kind::media)
            return card();
        return card({Lang::text("Unreadable image", "Image illisible")});
    }
    if (!reply->image.isNull())
        return picture(reply->image);
    return card(reply->texts);
}

} // namespace PreviewLoader
