#include "app/Symbols.h"

#include <QFile>
#include <QHash>

namespace Symbols {

QString themeName(const QString& symbol)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("sidebar.left"), QStringLiteral("sidebar-show-symbolic")},
        {QStringLiteral("house"), QStringLiteral("go-home")},
        {QStringLiteral("folder.badge.plus"), QStringLiteral("folder-new")},
        {QStringLiteral("pencil"), QStringLiteral("document-edit")},
        {QStringLiteral("trash"), QStringLiteral("user-trash")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy")},
        {QStringLiteral("arrow.right.doc.on.clipboard"), QStringLiteral("edit-cut")},
        {QStringLiteral("sum"), QStringLiteral("accessories-calculator")},
        {QStringLiteral("arrow.left.arrow.right"), QStringLiteral("object-flip-horizontal")},
        {QStringLiteral("equal"), QStringLiteral("format-justify-fill")},
        {QStringLiteral("terminal"), QStringLiteral("utilities-terminal")},
        {QStringLiteral("folder"), QStringLiteral("folder")},
        {QStringLiteral("checkmark.seal"), QStringLiteral("emblem-ok-symbolic")},
        {QStringLiteral("wrench.and.screwdriver"), QStringLiteral("applications-utilities")},
        {QStringLiteral("network"), QStringLiteral("network-workgroup")},
        {QStringLiteral("externaldrive"), QStringLiteral("drive-harddisk")},
        {QStringLiteral("checklist"), QStringLiteral("edit-select-all")},
        {QStringLiteral("circle.lefthalf.filled"), QStringLiteral("view-dual-symbolic")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh")},
        {QStringLiteral("eye"), QStringLiteral("view-reveal-symbolic")},
        {QStringLiteral("clock.arrow.circlepath"), QStringLiteral("document-open-recent")},
        {QStringLiteral("star"), QStringLiteral("starred")},
        {QStringLiteral("globe"), QStringLiteral("preferences-desktop-locale")},
        {QStringLiteral("moon"), QStringLiteral("weather-clear-night")},
        {QStringLiteral("sun.max"), QStringLiteral("weather-clear")},
    };
    return names.value(symbol);
}

QIcon icon(const QString& symbol)
{
    const QString own = QStringLiteral(":/tarvelo/symbols/") + symbol + QStringLiteral(".svg");
    const QIcon fallback(QFile::exists(own) ? own : QStringLiteral(":/tarvelo/symbols/generic.svg"));
    const QString name = themeName(symbol);
    if (name.isEmpty() || !QIcon::hasThemeIcon(name))
        return fallback;
    return QIcon::fromTheme(name);
}

} // namespace Symbols
