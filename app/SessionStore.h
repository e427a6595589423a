#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class FilePane;
class PaneOptions;
class PaneTabs;

// What the main window keeps between runs: each side's tabs and sort, the
// view switches and the panels' states. The saved tabs are checked off the
// main thread at start, so a folder on a slow disk never holds the window back.
class SessionStore : public QObject {
    Q_OBJECT
public:
    // `sides`: the window's sides in order; they outlive every restore.
    // `options`: the switches the window's panes follow.
    SessionStore(std::vector<PaneTabs*> sides, std::shared_ptr<PaneOptions> options, QObject* parent = nullptr);

    // The panels' stored states, with their defaults.
    struct Panels {
        bool functionKeys = true;
        bool queueShown = true;
        int queueHeight = 200;
        bool navShown = false;
        std::optional<int> navWidth; // stored only while the navigation pane is shown
    };
    static Panels savedPanels();
    // The view switches every pane follows (hidden items, folder sizes, whole-row selection, viewer).
    static void loadSwitches(PaneOptions& options);
    // The sort a side's first pane starts with.
    static QString savedSortKey(const QString& side);
    static bool savedSortAscending(const QString& side);

    // Opens the saved tabs of every side, with `folders` (one per side in
    // order) in the selected tabs. Unless `checked`, they are launch arguments
    // still to be checked. Each tab reads whether its place is still there on
    // a thread of its own, and waits meanwhile; a tab whose place is gone goes.
    void restoreTabs(const std::vector<std::string>& folders, bool checked);
    bool restored() const { return restored_; }
    // Called once the restored tabs have entered their folders (at most 3 s after restored()).
    std::function<void()> onEntered;

    // Stores the view switches, `panels`, and each side's tabs and sort (the caller writes the store out).
    void save(const Panels& panels);

private:
    // Visits are counted once the restored panes have entered their folders; then onEntered runs.
    void startCountingVisits(const std::vector<FilePane*>& restored);

    std::vector<PaneTabs*> sides_;
    std::shared_ptr<PaneOptions> options_;
    bool restored_ = false;
};
