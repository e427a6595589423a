#pragma once

#include "transfer/TransferJob.h"

#include <QObject>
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
// destination are on the same device, a copy otherwise, with Alt held, or from
// a source that offers no move. Dropped files become a job of the transfer
// queue, into the folder row under the pointer or into the pane's folder. The
// devices are read off the main thread when the drag enters; until they are
// known a drop counts as a copy.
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

private:
    // The destination folder for a point: a folder row under it, else the pane's folder.
    std::string targetAt(const QPoint& at, int* row) const;
    bool copyForced(const QDropEvent& event) const;
    void learnDevice(const std::string& path);
    std::optional<uint64_t> deviceOf(const std::string& path) const;
    void highlight(int row);

    FilePane& pane_;
    std::vector<std::string> paths_;
    std::map<std::string, std::optional<uint64_t>> devices_; // path -> device, none while unknown or unreadable
    QPointer<QWidget> mark_;
};
