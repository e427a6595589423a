#pragma once

#include <QIcon>
#include <QString>
#include <string>

// Icons of the home screen and the navigation pane, chosen from names alone:
// nothing here reads the file system. Main thread only.
namespace PlaceIcons {

// The desktop theme's icon standing for one of our symbol names ("house",
// "network", "plus.circle", ...); the style's icon when the theme has none.
QIcon symbol(const QString& name);
// The icon of a standard folder: its own folder icon where the theme has one.
QIcon standardFolder(const QString& symbolName);
// A folder or file by its name (folders share one icon, files go by type).
QIcon forPath(const std::string& path, bool folder);
// A mounted volume: network share, removable medium or disk.
QIcon volume(const std::string& mountPoint, bool network);
// A copy of the icon's picture at the given size, as the tiles show it.
QPixmap pixmap(const QIcon& icon, int size);

} // namespace PlaceIcons

// Outside text (names, labels, addresses) as a tooltip that shows it literally.
QString plainToolTip(const QString& text);
