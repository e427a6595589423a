#include "viewer/Media.h"

#include <QByteArray>
#include <QImageReader>
#include <QMimeDatabase>
#include <QMimeType>
#include <QSet>

namespace Media {

namespace {

// Extensions the shared MIME database reads differently from what a viewer
// means by them. ".ts" is a Qt translation source there, but in a media folder it
// is an MPEG transport stream. ".m3u" and ".pls" are typed as audio, yet they are
// text lists of other files that the player cannot play, so they are neither.
struct Override {
    const char* extension;
    const char* mime; // "" : neither an image nor playable
};
constexpr Override overrides[] = {
    {"ts", "video/mp2t"},
    {"m3u", ""},
    {"pls", ""},
};

bool inherits(const QMimeType& type, const char* prefix)
{
    if (type.name().startsWith(QLatin1String(prefix)))
        return true;
    for (const QString& parent : type.allAncestors())
        if (parent.startsWith(QLatin1String(prefix)))
            return true;
    return false;
}

// The types the decoders here can read: every Qt image reader's, plus HEIC/HEIF
// (libheif) and SVG (Qt SVG), which are decoded without an image plugin.
const QSet<QString>& decodable()
{
    static const QSet<QString> types = [] {
        QSet<QString> set;
        for (const QByteArray& name : QImageReader::supportedMimeTypes())
            set.insert(QString::fromLatin1(name));
        for (const char* extra : {"image/heic", "image/heif", "image/heic-sequence", "image/heif-sequence", "image/svg+xml",
                                  "image/jpeg", "image/png"})
            set.insert(QLatin1String(extra));
        return set;
    }();
    return types;
}

QMimeType typeFor(const QString& ext)
{
    static const QMimeDatabase db;
    const QString mime = mimeForExtension(ext);
    if (mime.isEmpty())
        return {};
    return db.mimeTypeForName(mime);
}

} // namespace

QString extension(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
        return {};
    return QString::fromUtf8(name.data() + dot + 1, qsizetype(name.size() - dot - 1)).toLower();
}

QString mimeForExtension(const QString& ext)
{
    if (ext.isEmpty())
        return {};
    for (const Override& entry : overrides)
        if (ext == QLatin1String(entry.extension))
            return QString::fromLatin1(entry.mime);
    static const QMimeDatabase db;
    // A bare "x.<ext>" so that only the extension decides, never a whole-name glob.
    const QList<QMimeType> types = db.mimeTypesForFileName(QStringLiteral("x.") + ext);
    if (types.isEmpty())
        return {};
    // Several types may share a glob; one that is an image, a video or a sound wins.
    for (const QMimeType& type : types)
        if (inherits(type, "image/") || inherits(type, "video/") || inherits(type, "audio/"))
            return type.name();
    return types.front().name();
}

bool isImage(const std::string& path)
{
    const QMimeType type = typeFor(extension(path));
    if (!type.isValid() || !inherits(type, "image/"))
        return false;
    const QSet<QString>& readable = decodable();
    if (readable.contains(type.name()))
        return true;
    for (const QString& alias : type.aliases())
        if (readable.contains(alias))
            return true;
    for (const QString& parent : type.allAncestors())
        if (readable.contains(parent))
            return true;
    return false;
}

bool isPlayable(const std::string& path)
{
    const QMimeType type = typeFor(extension(path));
    return type.isValid() && (inherits(type, "video/") || inherits(type, "audio/"));
}

} // namespace Media
