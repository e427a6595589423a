#pragma once

#include "transfer/TransferJob.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <map>
#include <optional>
#include <string>
#include <vector>

class FilePane;
class QDropEvent;
class QEvent;
class QWidget;

// Drag and drop for a pane's list. Rows leave as file URIs offered for copying
// only, so another program never moves them away; inside Tarvelo a drop copies
// or moves by the device rule: a move when the first dragged item and the
// destination are on the same device, a copy otherwise, with Alt or Ctrl held,
// or from a source that offers no move. Dropped files become a job of the
// transfer queue, into the folder row under the pointer or into the pane's
// folder. The devices are read off the main thread when the drag enters; until
// they are known a drop counts as a copy. While a drag hovers the list, the
// pointer shows the desktop's move or copy drop cursor for what a drop would do,
// also when Alt or Ctrl is pressed or released without moving the mouse.
class PaneDrop : public QObject {
    Q_OBJECT
public:
    explicit PaneDrop(FilePane& pane);

    // The table's drag of its selected rows (never inside an archive).
    void startDrag();
    // DragEnter, DragMove, DragLeave and Drop on the list's viewport.
    bool dropEvent(QEvent* event);

    // The kind by the device rule, from what is known of the devices.
    static JobKind kindFor(bool copyForced, std::optional<uint64_t> sourceDevice, std::optional<uint64_t> targetDevice);

    // Called after a drop has been handed to the queue (tests wait on it).
    std::function<void(JobKind, const std::vector<std::string>&, const std::string&)> onDropped;

    // What a drop at the pointer would do now; none when it would be refused or
    // no drag hovers the list.
    std::optional<JobKind> shownKind() const { return shown_; }

protected:
    // Alt and Ctrl pressed or released while a drag hovers the list.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Decides the drop at the last pointer position with these modifiers, shows
    // it under the pointer and says whether a drop there is accepted.
    std::optional<JobKind> decide(Qt::KeyboardModifiers mods);
    void show(std::optional<JobKind> kind);
    void endHover();
    // The destination folder for a point: a folder row under it, else the pane's folder.
    std::string targetAt(const QPoint& at, int* row) const;
    bool copyForced(Qt::KeyboardModifiers mods) const;
    void learnDevice(const std::string& path);
    std::optional<uint64_t> deviceOf(const std::string& path) const;
    void highlight(int row);

    FilePane& pane_;
    std::vector<std::string> paths_;
    std::map<std::string, std::optional<uint64_t>> devices_; // path -> device, none while unknown or unreadable
    QPointer<QWidget> mark_;
    QPoint at_;              // the pointer's last position over the list
    bool offersMove_ = false; // the drag's source offers moves
    bool hovering_ = false;   // a drag of files is over the list
    std::optional<JobKind> shown_;
};
