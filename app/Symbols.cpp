/*
 * Turns a symbol name into an icon in falling order of preference: the theme's icon for the mapped
 * name, then an SVG of the same name in the application's resources, then a generic SVG. Only the
 * two SVG cases go through the colour scan, which decides between tinting the image and leaving it
 * as drawn. Scan results are kept for the life of the process in a table without a lock, so icons
 * must be requested from one thread.
 */
#include "app/Symbols.h"

#include "platform/ThemeIcon.h"

#include <QColor>
#include <QFile>
#include <QHash>
#include <QRegularExpression>

namespace {

// True when every colour an SVG of ours names is a grey: such a symbol is a
// shape to draw in the palette's text colour, while a coloured one (the sun)
// keeps its own colours.
bool monochrome(const QString& resource)
{
    static QHash<QString, bool> known;
    const auto found = known.constFind(resource);
    if (found != known.constEnd())
        return *found;
    QFile file(resource);
    // An unreadable file starts as not grey, which ends the loop before its first match and leaves
    // the icon untinted.
    bool grey = file.open(QIODevice::ReadOnly);
    // Matches both attributes and inline styles: fill="#333" and style="fill:#333;stroke:none"
    // each yield #333, the latter also none.
    static const QRegularExpression paint(
        QStringLiteral(R"((?:fill|stroke|stop-color|color)\s*(?:=\s*["']|:\s*)([^"';\s]+))"));
    for (auto it = paint.globalMatch(QString::fromUtf8(file.readAll())); grey && it.hasNext();) {
        const QString value = it.next().captured(1);
        // These name no colour of their own; a gradient behind url( is still judged, because its
        // stop-color values match the same pattern.
        if (value == QLatin1String("none") || value == QLatin1String("currentColor") || value.startsWith(QLatin1String("url(")))
            continue;
        const QColor colour(value);
        // Saturation runs from 0 to 255, so a bluish #808890 (about 28) passes as grey while
        // #ffcc00 (255) does not. Text QColor cannot parse counts as coloured, and the first such
        // value ends the scan.
        grey = colour.isValid() && colour.hsvSaturation() < 48;
    }
    known.insert(resource, grey);
    return grey;
}

} // namespace

namespace Symbols {

QString themeName(const QString& symbol)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("sidebar.left"), QStringLiteral("sidebar-show-symbolic")},
        {QStringLiteral("house"), QStringLiteral("go-home-symbolic")},
        {QStringLiteral("folder.badge.plus"), QStringLiteral("folder-new")},
        {QStringLiteral("pencil"), QStringLiteral("document-edit")},
        {QStringLiteral("trash"), QStringLiteral("user-trash")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy")},
        {QStringLiteral("arrow.right.doc.on.clipboard"), QStringLiteral("edit-cut")},
        {QStringLiteral("sum"), QStringLiteral("accessories-calculator")},
        {QStringLiteral("arrow.left.arrow.right"), QStringLiteral("object-flip-horizontal")},
        {QStringLiteral("equal"), QStringLiteral("format-justify-fill-symbolic")},
        {QStringLiteral("terminal"), QStringLiteral("utilities-terminal")},
        {QStringLiteral("folder"), QStringLiteral("folder")},
        {QStringLiteral("checkmark.seal"), QStringLiteral("emblem-ok-symbolic")},
        {QStringLiteral("wrench.and.screwdriver"), QStringLiteral("applications-utilities")},
        {QStringLiteral("network"), QStringLiteral("network-workgroup")},
        {QStringLiteral("externaldrive"), QStringLiteral("drive-harddisk")},
        {QStringLiteral("checklist"), QStringLiteral("edit-select-all")},
        {QStringLiteral("circle.lefthalf.filled"), QStringLiteral("view-dual-symbolic")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh-symbolic")},
        {QStringLiteral("eye"), QStringLiteral("view-reveal-symbolic")},
        {QStringLiteral("clock.arrow.circlepath"), QStringLiteral("document-open-recent")},
        {QStringLiteral("star"), QStringLiteral("starred")},
        {QStringLiteral("globe"), QStringLiteral("preferences-desktop-locale")},
        {QStringLiteral("moon"), QStringLiteral("weather-clear-night")},
        {QStringLiteral("sun.max"), QStringLiteral("weather-clear")},
    };
    // A symbol absent from the table gives an empty string, not the symbol itself, which is why
    // "folder" is listed although it maps to itself.
    return names.value(symbol);
}

QIcon icon(const QString& symbol)
{
    // The theme's "-symbolic" icons take the palette's text colour; its
    // full-colour icons read on either palette as they are.
    const QIcon themed = Platform::themeIcon(themeName(symbol));
    if (!themed.isNull())
        return themed;
    QString own = QStringLiteral(":/tarvelo/symbols/") + symbol + QStringLiteral(".svg");
    if (!QFile::exists(own))
        own = QStringLiteral(":/tarvelo/symbols/generic.svg");
    return monochrome(own) ? Platform::tinted(QIcon(own)) : QIcon(own);
}

} // namespace Symbols
