#pragma once

#include "app/LauncherBadge.h"
#include "transfer/AdminTransfer.h"
#include "transfer/ConflictInfo.h"
#include "transfer/TransferJob.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ArchiveCopyOut;
class FilePane;
class QTimer;
class QueuePanel;
class TransferQueue;

// The bridge between the panes and the transfer queue: it owns the queue and
// its panel, turns a pane's copy or move request into a job (or a copy out of
// an archive), hears the queue's job reports on the main thread, offers the
// administrator retry and shows the overall progress in the window's title and
// on the launcher icon.
class TransferBridge : public QObject {
    Q_OBJECT
public:
    // What the bridge needs of the window around it.
    struct Window {
        std::function<std::vector<FilePane*>()> panes; // every pane of every side
        std::function<bool()> queueShown;
        std::function<void(bool)> showQueue;
        std::function<QString()> title;
        std::function<void(const QString&)> setTitle;
    };
    explicit TransferBridge(Window window, QObject* parent = nullptr);
    ~TransferBridge() override;

    TransferQueue& queue() const { return *queue_; }
    // Made with the queue; the window places it.
    QueuePanel* panel() const { return panel_; }

    // Copies or moves `from`'s selection into the folder `to` shows. Nothing
    // happens without a selection or a folder; the home screen and an
    // archive's inside refuse files, and a copy out of an archive extracts first.
    void transfer(JobKind kind, FilePane* from, FilePane* to);

    // `reported`: the state the job had when the queue reported it. A new job
    // opens the panel even when it has already finished by the time the report
    // is handled (a small copy); everything else looks at the job as it is now.
    void jobChanged(const TransferJobPtr& job, std::optional<JobState> reported = std::nullopt);
    // The title's and the launcher's percentage, and the panel's speeds.
    void tick();

    // Asks about unfinished transfers and `others`, work under way beside the
    // queue (extractions into new folders, batch renames); true lets the
    // application quit.
    bool confirmQuit(int others = 0);
    // The queue's own cancel for every unfinished job.
    void cancelAll();
    // Stops the ticks and tells the worker thread and the extractions out of
    // archives to end, without waiting for them: a worker held by a mount that
    // stopped answering must not hold the quit. The worker is joined when the
    // bridge goes. Once only.
    void stop();

    // Seams: the conflict question and the administrator run (tests answer them).
    std::function<ConflictChoice(const TransferJob&, ConflictInfo&)> askConflict;
    std::function<std::optional<QString>(const std::vector<DeniedEntry>&)> runAsAdmin;
    // Called when an administrator run has ended (tests wait on it).
    std::function<void()> onAdminDone;

    // The texts of the administrator offer (count, kind), in the interface language.
    static QString adminQuestion(int count, bool isMove);

private:
    void offerAdminRetry(const TransferJobPtr& job);

    Window window_;
    std::unique_ptr<TransferQueue> queue_;
    QPointer<QueuePanel> panel_;
    ArchiveCopyOut* copyOut_ = nullptr;
    QTimer* timer_ = nullptr;
    LauncherBadge badge_;
    bool stopped_ = false;
};
