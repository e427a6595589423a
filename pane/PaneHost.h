#pragma once

#include <QObject>
#include <vector>

class FilePane;
class TransferQueue;
enum class JobKind;

// What a pane may ask of its owner (the main controller). The pane holds its
// host weakly: once the host's object is destroyed every call from the pane's
// side is skipped.
class PaneHost {
public:
    virtual ~PaneHost() = default;

    // The object whose lifetime bounds the host; the pane watches it with a QPointer.
    virtual QObject* hostObject() = 0;

    // Makes `pane` the window's active pane: every pane's isActive and bar colour follow.
    virtual void setActive(FilePane* pane) = 0;
    // The current pane of each side's tab set, in side order ("Left", "Right",
    // "Third", "Fourth"); nullptr for a set without a current pane.
    virtual std::vector<FilePane*> currentPanes() const = 0;
    // The current pane of the side after the active pane's side, cyclically.
    virtual FilePane* otherPane() = 0;
    // Copies or moves the pane's selection to the other side's folder.
    virtual void transfer(JobKind kind, FilePane* from) = 0;
    // The one transfer queue.
    virtual TransferQueue* transferQueue() = 0;
    // Moves the current tab of the active side by `step` (+1 or -1).
    virtual void cycleTab(FilePane* of, int step) = 0;
};
