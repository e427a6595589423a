#pragma once

#include "pane/Places.h"
#include "pane/ShortcutEntry.h"
#include "tools/NetworkTool.h"

#include <string>
#include <vector>

// What the home screen shows, gathered in two steps: the settings are read on the
// main thread (`read`), then every path is tested off it (`gather`).
struct HomeInputs {
    std::vector<std::string> favorites; // "Favorites", stored order
    std::vector<std::string> visited;   // the ten most visited folders, most visited first
    std::vector<std::string> shortcuts; // "Shortcuts", stored order
    std::vector<std::string> recent;    // "RecentFiles", stored order
    std::vector<NetworkTool::Place> network;

    static HomeInputs read();
};

struct HomeData {
    std::vector<std::string> pinned;  // favourites that are folders or paths through an archive
    std::vector<std::string> visited; // most visited folders that exist and are not pinned
    std::vector<Places::Standard> standard;
    std::vector<Places::Volume> volumes;
    std::vector<NetworkTool::Place> network;
    std::vector<ShortcutEntry::Info> shortcuts; // those that exist (a broken link exists)
    std::vector<std::string> recent;

    // Tests every path; never on the main thread.
    static HomeData gather(const HomeInputs& inputs);
};

// Path lists kept in the settings.
namespace HomePaths {
std::vector<std::string> read(const QString& key);
void write(const QString& key, const std::vector<std::string>& paths);
// Removes the path from the pinned favourites when it is still there; never adds it.
void unpin(const std::string& path);
bool pinned(const std::string& path);
} // namespace HomePaths
