/*
 * Splits tab restoring into a plan made from saved text alone and a separate disk check for one
 * path; both let the home screen's pseudo-path through ahead of the leading-slash test.
 */
#include "app/TabRestore.h"

#include "core/PathSetting.h"
#include "core/Sys.h"

#include <algorithm>

namespace TabRestore {

bool restorable(const std::string& path, const std::function<bool(const std::string&)>& isArchivePath)
{
    if (path == homeScreen)
        return true;
    if (path.empty() || path.front() != '/')
        return false;
    if (Sys::isFolder(path))
        return true;
    return isArchivePath && isArchivePath(path);
}

SidePlan planSide(const std::optional<QStringList>& saved, int savedIndex, const std::string& home)
{
    SidePlan plan;
    if (saved)
        for (const QString& text : *saved) {
            std::string path = PathSetting::fromText(text);
            if (path == homeScreen || (!path.empty() && path.front() == '/'))
                plan.paths.push_back(std::move(path));
        }
    int sel = savedIndex;
    if (plan.paths.empty()) {
        plan.paths.push_back(home);
        sel = 0;
    }
    // With three kept paths, a saved 7 becomes 2 and -1 becomes 0; the fallback above keeps the
    // upper bound from dropping below 0.
    plan.selected = std::max(0, std::min(int(plan.paths.size()) - 1, sel));
    return plan;
}

} // namespace TabRestore
