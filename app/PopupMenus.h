#pragma once

#include "pane/Places.h"

#include <functional>
#include <string>
#include <vector>

class Commands;
class QAction;
class QMenu;
class QWidget;

// The command bar's pop-up menus: smart favourites, favourites, checksum
// columns and volumes. Each call builds a new menu (deleted when it closes);
// an item that opens a folder carries the folder's bytes as its data.
namespace PopupMenus {

QMenu* smartFavorites(Commands& commands, QWidget* parent);
QMenu* favorites(Commands& commands, QWidget* parent);
QMenu* checksums(Commands& commands, QWidget* parent);
// The volumes in the given order, then "Network…".
QMenu* volumes(Commands& commands, QWidget* parent, const std::vector<Places::Volume>& list);

// The mounted volumes, "/" first; runs off the main thread. Tests replace it.
extern std::function<std::vector<Places::Volume>()> volumeProvider;
// Lists the volumes on a worker thread, then pops the menu up under the button.
void showVolumes(Commands& commands, QWidget* button);

// The folder bytes an item carries.
std::string pathOf(const QAction* item);

} // namespace PopupMenus
