#pragma once

#include "transfer/ConflictInfo.h"
#include "transfer/TransferJob.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

class QObject;

// All copies and moves run through one queue: a list of jobs worked off one after
// another by a dedicated worker thread ("Tarvelo transfe"), started with the queue.
// The queue knows nothing of windows: it asks conflicts through `resolveConflict`
// and reports state changes through `onJobChanged`; progress is polled.
class TransferQueue {
public:
    using JobHandler = std::function<void(const TransferJobPtr&)>;
    using ConflictHandler = std::function<ConflictChoice(const TransferJobPtr&, ConflictInfo&)>;

    TransferQueue();
    // Stops and joins the worker (see stop()).
    ~TransferQueue();
    TransferQueue(const TransferQueue&) = delete;
    TransferQueue& operator=(const TransferQueue&) = delete;

    // Set both before the first enqueue; they are read on the worker thread.
    // Called when a job is added, when a waiting job is cancelled (caller's thread)
    // and when a job starts scanning, starts running and has finished (worker).
    JobHandler onJobChanged;
    // Asked on the worker thread when a file's destination exists and the job holds
    // no sticky choice. Without it every conflict is skipped.
    ConflictHandler resolveConflict;

    // Wraps a handler that must run on the main thread (a modal dialog) into one
    // the worker can call: it posts the question to the application's thread and
    // waits for the answer, but gives up (cancelJob) when the queue is stopped,
    // so quitting never hangs on an open question. For instance:
    //   queue.resolveConflict = queue.onMainThread([](const TransferJobPtr& job, ConflictInfo& info) {
    //       return Dialogs::conflict(*job, info);
    //   });
    ConflictHandler onMainThread(ConflictHandler handler);

    // A copy of the job list, in run order (the worker takes the first waiting job).
    std::vector<TransferJobPtr> jobs() const;

    // `shownSources`: what the sources stand for in the queue's list, one per
    // source (TransferJob::shownSources), or none. `notGiven`: the job's first
    // error lines, for items meant for it that could not be made into sources
    // (members not extracted); a job left with no source then fails.
    TransferJobPtr enqueue(JobKind kind, std::vector<std::string> sources, std::string destDir,
                           TransferAnchors anchors = {}, std::vector<std::string> shownSources = {},
                           const QStringList& notGiven = {});
    // Asks the job to stop; a waiting job becomes canceled at once.
    void cancel(const TransferJobPtr& job);
    // Replaces a finished job by a new one for those of its sources that still exist.
    TransferJobPtr retry(const TransferJobPtr& job);
    // Takes a finished job out of the list.
    void remove(const TransferJobPtr& job);
    // Swaps the job with the one `offset` places further on, when that place exists.
    void moveJob(const TransferJobPtr& job, int offset);
    void clearFinished();

    // While paused no job starts, a running job starts no further operation and a
    // file copy holds between two blocks.
    void setPaused(bool paused);
    bool isPaused() const;

    // Tells the worker to end: cancels the job under way and wakes every wait
    // (pause, conflict question), without waiting for it. A worker held in the
    // kernel (a write to a mount whose server stopped answering) ends only once
    // the call returns. Jobs still waiting, or enqueued later, stay waiting.
    void requestStop();
    // requestStop(), then joins the worker. Call it from the owner's thread;
    // calling it again only joins.
    void stop();

private:
    friend class TransferRun;
    friend class FileCopier;

    void workerLoop();
    TransferJobPtr nextWaitingJob();
    void report(const TransferJobPtr& job);
    // Waits while paused; returns early when the job is cancelled or the queue stops.
    void pausePoint(const TransferJob& job);
    ConflictChoice askConflict(const TransferJobPtr& job, ConflictInfo& info);

    mutable std::mutex lock_;
    std::vector<TransferJobPtr> jobs_;
    std::counting_semaphore<> signal_{0};

    mutable std::mutex gateMutex_;
    std::condition_variable gate_;
    bool paused_ = false; // guarded by gateMutex_

    struct PendingAnswer;
    std::mutex pendingMutex_;
    std::shared_ptr<PendingAnswer> pending_; // the question waiting on the main thread

    std::atomic<bool> stopping_{false};
    std::mutex currentJobMutex_;
    TransferJobPtr currentJob_;
    std::thread worker_;
};
