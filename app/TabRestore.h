#pragma once

#include <QStringList>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Which tabs a side opens at start: its saved tabs that still make sense, the
// saved selection clamped into them, and the side's folder argument in place of
// the selected one.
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

// `saved`: the side's stored list (path texts as PathSetting keeps them) (absent when missing or of another type);
// `savedIndex`: its stored selection; `argument`: the side's folder argument, if
// any; `home`: the user's home folder for a side left with nothing.
SidePlan planSide(const std::optional<QStringList>& saved, int savedIndex, const std::optional<std::string>& argument,
                  const std::string& home, const std::function<bool(const std::string&)>& isArchivePath);

} // namespace TabRestore
