#pragma once

#include <QStringList>
#include <optional>
#include <string>
#include <vector>

// Where a pane has been: the back and forward lists of the pane itself, and
// the address history that every pane's address box offers (the folders typed
// there, most recent first, kept in the settings under "History").
//
// The back and forward lists move before the place they name is shown: a
// place that can no longer be entered has still been stepped over, so the
// next Back goes further.
class PaneHistory {
public:
    static constexpr int addressLimit = 30;

    // Most recent last.
    const std::vector<std::string>& back() const { return back_; }
    const std::vector<std::string>& forward() const { return forward_; }

    // `from` is left for a new place by the user's choice: it goes on the back
    // list, and the forward list is dropped.
    void leave(const std::string& from);
    // The place Back shows, with `current` put on the forward list; nullopt
    // when there is none.
    std::optional<std::string> goBack(const std::string& current);
    // The place Forward shows, with `current` put on the back list; nullopt
    // when there is none.
    std::optional<std::string> goForward(const std::string& current);
    void clearForward() { forward_.clear(); }

    // The address history's stored texts (PathSetting), most recent first.
    static QStringList addresses();
    // Puts `path` first in the address history (once, at most addressLimit
    // entries) and returns the new list.
    static QStringList remember(const std::string& path);

private:
    std::vector<std::string> back_;
    std::vector<std::string> forward_;
};
