#pragma once

#include "platform/CancelToken.h"
#include "tools/FolderCompare.h"
#include "transfer/TransferJob.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QTimer;
class QPushButton;
class SimpleTable;
class ToolLabel;

// The "Compare Folders" window: lists what differs between two folder trees and
// what could not be read on either side, and copies what is missing or newer on
// one side to the other through the transfer queue. It never deletes anything;
// once the jobs of a sync have ended it compares again.
class CompareTool : public QObject {
    Q_OBJECT
public:
    // Adds one copy job: the sources, files or folders, into the destination
    // folder, both reached from the compared roots (the anchors). Returns the job
    // (nothing when it was not queued).
    using Enqueue = std::function<TransferJobPtr(JobKind kind, std::vector<std::string> sources,
                                                 std::string destination, TransferAnchors anchors)>;

    // Opens the window and starts the first comparison. Sides that are not
    // existing absolute folders (the home screen, a path inside an archive) are
    // refused with a beep and no window opens; they are looked at off the main
    // thread, so the window opens a moment after the call.
    static void show(const std::string& left, const std::string& right, Enqueue enqueue);

    SimpleTable* list = nullptr;
    ToolLabel* status = nullptr;
    QCheckBox* byContent = nullptr;
    QPushButton* copyRightButton = nullptr;
    QPushButton* copyLeftButton = nullptr;
    // The differences shown, one per table row.
    std::vector<DiffItem> items;
    std::string left;
    std::string right;
    // The latest comparison's token; each run replaces it.
    CancelTokenPtr token;
    Enqueue enqueue;

    // Starts a comparison, abandoning the one under way.
    void run();
    void copyRight() { sync(true); }
    void copyLeft() { sync(false); }
    // Sends the chosen items of one side (the selected rows, or all) to the queue.
    void sync(bool toRight);

    static QString kindLabel(DiffItem::Kind kind);
    // The "Difference" cell of an item: its kind, or why it could not be read.
    static QString differenceText(const DiffItem& item);

    CompareTool();

private:
    // A comparison's result with the roots it was made from, still held.
    struct Compared {
        std::shared_ptr<const FolderCompare::Roots> roots;
        std::vector<DiffItem> items;
    };

    static void open(const std::string& left, const std::string& right, Enqueue enqueue);
    void shown(const CancelTokenPtr& runToken, Compared result);
    // Compares again once every job of the latest syncs has ended.
    void watchJobs(std::vector<TransferJobPtr> jobs);

    // The roots the shown items were compared from: a sync copies only while
    // both paths still lead to them.
    std::shared_ptr<const FolderCompare::Roots> roots_;
    std::vector<TransferJobPtr> syncing_;
    QTimer* syncWatch_ = nullptr;
};
