#pragma once

#include "core/FileItem.h"

#include <QIcon>
#include <QPixmap>
#include <QString>

// File icons from the desktop's icon theme. Looking an icon up in the theme
// probes its folders on disk, so each content type is looked up once (all
// folders share one type, packages another) and each picture is drawn once per
// type and size; after that no item costs a look at the disk. Main thread only.
namespace Icons {

QIcon icon(const FileItem& item);
// The item's icon drawn at `size` logical pixels for a screen of `ratio`; a
// symbolic link's (also a broken one's) carries the theme's link emblem.
QPixmap pixmap(const FileItem& item, int size, qreal ratio);
// The picture with the link emblem drawn over its lower left corner.
QPixmap withLinkEmblem(const QPixmap& picture, int size, qreal ratio);
// The cache key: "/dir" for folders, else the lowercased extension ("" for none).
QString cacheKey(const FileItem& item);
// Number of cached icons, one per key (tests).
int cacheSize();
// How many times the theme has been asked for an icon (tests).
int themeLookups();

} // namespace Icons
