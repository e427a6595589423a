/*
 * Looks content types up in Qt's MIME database without opening files, and derives icon names and
 * the image, video and audio tests from the result.
 */
#include "platform/MimeTypes.h"

#include <QMimeDatabase>

namespace MimeTypes {

QMimeType forFileName(const QString& name)
{
    static const QMimeDatabase db; // the database is thread-safe and shared
    return db.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
}

QMimeType folder()
{
    static const QMimeDatabase db;
    return db.mimeTypeForName(QStringLiteral("inode/directory"));
}

QStringList iconNames(const QMimeType& type)
{
    QStringList names;
    if (!type.iconName().isEmpty())
        names << type.iconName();
    if (!type.genericIconName().isEmpty())
        names << type.genericIconName();
    // These two close the list whatever the type, so it is never empty.
    names << QStringLiteral("text-x-generic") << QStringLiteral("application-octet-stream");
    return names;
}

// "a.png" gives "image/png" and passes; an unknown extension gives "application/octet-stream",
// which fails all three tests.
bool isImage(const QString& name) { return forFileName(name).name().startsWith(QLatin1String("image/")); }
bool isVideo(const QString& name) { return forFileName(name).name().startsWith(QLatin1String("video/")); }
bool isAudio(const QString& name) { return forFileName(name).name().startsWith(QLatin1String("audio/")); }

} // namespace MimeTypes
