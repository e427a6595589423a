#pragma once

#include <string>

namespace Platform::Trash {

// Moves the item to the trash of the volume that holds it, by its bytes: the home
// trash when the item is on the home trash's volume, else the volume's own trash
// under its mount point. 0 on success, else the errno, the item left in place.
// Blocking file calls: run it on a worker thread; it needs no display.
int move(const std::string& path);

// The mount point of the file system that holds `folder` (a real path, no links).
std::string mountPointOf(const std::string& folder);

} // namespace Platform::Trash
