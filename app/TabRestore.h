#pragma once

#include <QStringList>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Which tabs a side opens at start: its saved tabs and the saved selection
// clamped into them. Whether each one is still there is read by its own tab
// (restorable), so that a folder that does not answer holds back no other tab.
namespace TabRestore {

// The pseudo-path of the home screen, saved like a folder path.
inline constexpr const char* homeScreen = "::home";

struct SidePlan {
    std::vector<std::string> paths; // never empty
    int selected = 0;               // index into paths
};

// True for the home screen, an existing folder (links followed) and, through
// `isArchivePath`, a virtual path inside an archive file that still exists.
bool restorable(const std::string& path, const std::function<bool(const std::string&)>& isArchivePath);

// `saved`: the side's stored list (path texts as PathSetting keeps them) (absent
// when missing or of another type); `savedIndex`: its stored selection; `home`:
// the user's home folder for a side left with nothing. Only the home screen and
// absolute paths are kept; nothing is read from the disk.
SidePlan planSide(const std::optional<QStringList>& saved, int savedIndex, const std::string& home);

} // namespace TabRestore
