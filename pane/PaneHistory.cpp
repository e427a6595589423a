/*
 * Keeps back and forward places as two stacks, newest at the end, and a capped address list in the
 * settings.
 */
#include "pane/PaneHistory.h"

#include "core/PathSetting.h"
#include "core/Settings.h"

namespace {

const QString historyKey = QStringLiteral("History");

} // namespace

void PaneHistory::leave(const std::string& from)
{
    back_.push_back(from);
    forward_.clear();
}

std::optional<std::string> PaneHistory::goBack(const std::string& current)
{
    if (back_.empty())
        return std::nullopt;
    // With back holding A and B while C is shown, this returns B, leaves A on back and puts C on
    // forward.
    std::string target = std::move(back_.back());
    back_.pop_back();
    forward_.push_back(current);
    return target;
}

std::optional<std::string> PaneHistory::goForward(const std::string& current)
{
    if (forward_.empty())
        return std::nullopt;
    std::string target = std::move(forward_.back());
    forward_.pop_back();
    back_.push_back(current);
    return target;
}

QStringList PaneHistory::addresses() { return Settings::stringList(historyKey).value_or(QStringList()); }

QStringList PaneHistory::remember(const std::string& path)
{
    QStringList history = addresses();
    const QString stored = PathSetting::toText(path);
    // Removing first moves a repeated address to the front instead of listing it twice. A new one
    // added to 30 makes 31, and the oldest is dropped.
    history.removeAll(stored);
    history.prepend(stored);
    while (history.size() > addressLimit)
        history.removeLast();
    Settings::set(historyKey, history);
    return history;
}
