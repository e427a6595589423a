#pragma once

#include "core/FileItem.h"

#include <QIcon>
#include <QString>

// File icons from the desktop's icon theme, cached per lowercased extension (all
// folders share one key; packages are asked for each time). Main thread only.
namespace Icons {

QIcon icon(const FileItem& item);
// The cache key: "/dir" for folders, else the lowercased extension ("" for none).
QString cacheKey(const FileItem& item);
// Number of cached icons (tests).
int cacheSize();

} // namespace Icons
