#include "core/Icons.h"

#include "core/Fmt.h"
#include "platform/MimeTypes.h"

#include <QApplication>
#include <QHash>
#include <QMimeDatabase>
#include <QPainter>
#include <QStyle>
#include <algorithm>

namespace {

QHash<QString, QIcon> cache;        // extension key -> icon of its content type
QHash<QString, QIcon> typeIcons;    // content type name -> icon
QHash<QString, QPixmap> drawn;      // content type name, size and ratio -> picture
int lookups = 0;

const QString packageType = QStringLiteral("/package");

// The theme's icon for the first name it knows; the style's generic icon when the
// theme knows none, so no row is ever drawn without a picture.
QIcon themeIcon(const QStringList& names, bool folder)
{
    ++lookups;
    for (const QString& name : names) {
        QIcon icon = QIcon::fromTheme(name);
        if (!icon.isNull())
            return icon;
    }
    if (QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return app->style()->standardIcon(folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
    return QIcon::fromTheme(folder ? QStringLiteral("folder") : QStringLiteral("text-x-generic"));
}

// The content type an item's icon follows: one for all folders, one for all
// packages, else the type its extension names (many extensions share one).
QString typeOf(const FileItem& item)
{
    if (item.isPackage)
        return packageType;
    static QHash<QString, QString> byExtension;
    const QString key = Icons::cacheKey(item);
    auto found = byExtension.constFind(key);
    if (found != byExtension.constEnd())
        return found.value();
    const QString type =
        item.isDir ? MimeTypes::folder().name() : MimeTypes::forFileName(QStringLiteral("x.") + key).name();
    byExtension.insert(key, type);
    return type;
}

QIcon iconOfType(const QString& type)
{
    auto found = typeIcons.constFind(type);
    if (found != typeIcons.constEnd())
        return found.value();
    QIcon made;
    if (type == packageType) {
        QStringList names{QStringLiteral("package-x-generic")};
        names << MimeTypes::iconNames(MimeTypes::folder());
        made = themeIcon(names, true);
    } else {
        const QMimeType mime = QMimeDatabase().mimeTypeForName(type);
        made = themeIcon(MimeTypes::iconNames(mime), mime.name() == MimeTypes::folder().name());
    }
    typeIcons.insert(type, made);
    return made;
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
    const QString type = typeOf(item);
    if (item.isPackage)
        return iconOfType(type);
    const QString key = cacheKey(item);
    auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return found.value();
    const QIcon made = iconOfType(type);
    cache.insert(key, made);
    return made;
}

QPixmap pixmap(const FileItem& item, int size, qreal ratio)
{
    const QString type = typeOf(item);
    const QString key = type + u'@' + QString::number(size) + u'x' + QString::number(ratio)
                        + (item.isLink ? QStringLiteral("+link") : QString());
    auto found = drawn.constFind(key);
    if (found != drawn.constEnd())
        return found.value();
    QPixmap made = iconOfType(type).pixmap(QSize(size, size), ratio);
    if (item.isLink)
        made = withLinkEmblem(made, size, ratio);
    drawn.insert(key, made);
    return made;
}

QPixmap withLinkEmblem(const QPixmap& picture, int size, qreal ratio)
{
    QPixmap out = picture;
    if (out.isNull()) {
        out = QPixmap(QSize(size, size) * ratio);
        out.setDevicePixelRatio(ratio);
        out.fill(Qt::transparent);
    }
    // In the lower left corner, where file managers put it, half the icon's size.
    const int side = std::max(8, size / 2);
    const QRect corner(0, size - side, side, side);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    const QIcon emblem = QIcon::fromTheme(QStringLiteral("emblem-symbolic-link"));
    if (!emblem.isNull()) {
        emblem.paint(&painter, corner);
        return out;
    }
    // A theme without the emblem: a white disc with a dark arrow pointing up and right.
    const QRectF disc = QRectF(corner).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(QColor(60, 60, 60), 1));
    painter.setBrush(Qt::white);
    painter.drawEllipse(disc);
    const QPointF from(disc.left() + disc.width() * 0.3, disc.bottom() - disc.height() * 0.3);
    const QPointF to(disc.right() - disc.width() * 0.3, disc.top() + disc.height() * 0.3);
    painter.setPen(QPen(QColor(40, 40, 40), std::max(1.0, side / 8.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawLine(from, to);
    painter.drawPolyline(QPolygonF{QPointF(to.x() - disc.width() * 0.25, to.y()), to,
                                   QPointF(to.x(), to.y() + disc.height() * 0.25)});
    return out;
}

int cacheSize() { return int(cache.size()); }

int themeLookups() { return lookups; }

} // namespace Icons
