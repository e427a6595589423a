/*
 * Builds the lists behind the home screen and reads or writes the path lists in the settings.
 * HomeInputs::read takes a snapshot of the stored lists and network places, and HomeData::gather
 * filters that snapshot against the disk and adds standard folders and volumes. The HomePaths
 * functions work on the stored lists directly, so a change shows only after a new read and gather.
 */
#include "pane/HomeData.h"

#include "core/Archives.h"
#include "core/Favorites.h"
#include "core/PathSetting.h"
#include "core/Settings.h"

#include <algorithm>
#include <sys/stat.h>

namespace {

// stat follows links: a link to a folder counts as a folder, a broken link does not.
bool isFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

namespace HomePaths {

// A key that was never set reads as an empty list.
std::vector<std::string> read(const QString& key)
{
    return PathSetting::fromTexts(Settings::stringList(key).value_or(QStringList()));
}

void write(const QString& key, const std::vector<std::string>& paths)
{
    Settings::set(key, PathSetting::toTexts(paths));
}

bool pinned(const std::string& path)
{
    const std::vector<std::string> list = Favorites::pinnedPaths();
    return std::find(list.begin(), list.end(), path) != list.end();
}

void unpin(const std::string& path)
{
    // The menu may have been made before the favourite was removed elsewhere:
    // toggling then would pin it again.
    if (pinned(path))
        Favorites::togglePath(path);
}

} // namespace HomePaths

HomeInputs HomeInputs::read()
{
    HomeInputs in;
    in.favorites = HomePaths::read(QStringLiteral("Favorites"));
    for (const Favorites::Visited& v : Favorites::top(10))
        in.visited.push_back(v.bytes());
    in.shortcuts = HomePaths::read(QStringLiteral("Shortcuts"));
    in.recent = HomePaths::read(QStringLiteral("RecentFiles"));
    in.network = NetworkTool::places();
    return in;
}

HomeData HomeData::gather(const HomeInputs& in)
{
    HomeData d;
    // A favourite that cannot be found now is left out of the result but stays in the settings, so
    // it comes back with its disk.
    for (const std::string& path : in.favorites)
        if (isFolder(path) || Archives::split(path))
            d.pinned.push_back(path);
    // Needs d.pinned filled first. The comparison also comes before the disk test, which a pinned
    // path is thus spared.
    for (const std::string& path : in.visited)
        if (std::find(d.pinned.begin(), d.pinned.end(), path) == d.pinned.end() && isFolder(path))
            d.visited.push_back(path);
    d.standard = Places::standard();
    d.volumes = Places::volumes();
    d.network = in.network;
    for (const std::string& path : Places::existing(in.shortcuts))
        d.shortcuts.push_back(ShortcutEntry::describe(path));
    d.recent = Places::existing(in.recent);
    return d;
}
