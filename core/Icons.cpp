#include "core/Icons.h"

#include "core/Fmt.h"
#include "platform/MimeTypes.h"

#include <QApplication>
#include <QHash>
#include <QStyle>

namespace {

QHash<QString, QIcon> cache;

// The theme's icon for the first name it knows; the style's generic icon when the
// theme knows none, so no row is ever drawn without a picture.
QIcon themeIcon(const QStringList& names, bool folder)
{
    for (const QString& name : names) {
        QIcon icon = QIcon::fromTheme(name);
        if (!icon.isNull())
            return icon;
    }
    if (QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return app->style()->standardIcon(folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
    return QIcon::fromTheme(folder ? QStringLiteral("folder") : QStringLiteral("text-x-generic"));
}

} // namespace

namespace Icons {

QString cacheKey(const FileItem& item)
{
    if (item.isDir)
        return QStringLiteral("/dir");
    const std::string extension = NameParts::split(item.name).extension;
    return QString::fromUtf8(extension.data(), qsizetype(extension.size())).toLower();
}

QIcon icon(const FileItem& item)
{
    if (item.isPackage) {
        QStringList names{QStringLiteral("package-x-generic")};
        names << MimeTypes::iconNames(MimeTypes::folder());
        return themeIcon(names, true);
    }
    const QString key = cacheKey(item);
    auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return found.value();
    QIcon made;
    if (item.isDir)
        made = themeIcon(MimeTypes::iconNames(MimeTypes::folder()), true);
    else
        made = themeIcon(MimeTypes::iconNames(MimeTypes::forFileName(QStringLiteral("x.") + key)), false);
    cache.insert(key, made);
    return made;
}

int cacheSize() { return int(cache.size()); }

} // namespace Icons
