#pragma once

#include "core/Timestamp.h"
#include "transfer/ConflictInfo.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

enum class JobKind { copy, move };
enum class JobState { waiting, scanning, running, done, doneWithErrors, canceled, failed };

// The case name of a state ("done", "doneWithErrors"...), for logs and self-test labels.
const char* jobStateName(JobState state);
bool isFinishedState(JobState state);

// One operation the system refused for lack of rights, kept for the administrator
// retry. `op` is "copy" or "move" (the retry also understands "mkdir").
struct DeniedEntry {
    std::string op;
    std::string src;
    std::string dst;
    bool operator==(const DeniedEntry&) const = default;
};

// Folders above a job's sources and destination from which the run reaches them
// one name at a time, links refused, when the caller compared those trees as a
// whole (a folder sync). Empty: each source's own folder and the destination
// itself are where the run starts.
struct TransferAnchors {
    std::string source;
    std::string destination;
    // The anchors' device and inode as the caller held them (both 0: not
    // known): an anchor that is no longer that folder when the run reaches it
    // is refused as replaced, and nothing is read or written through it.
    uint64_t sourceDev = 0;
    uint64_t sourceIno = 0;
    uint64_t destinationDev = 0;
    uint64_t destinationIno = 0;
    bool operator==(const TransferAnchors&) const = default;
};

// One copy or move request. The queue's list, the worker, the queue panel and the
// main controller share the same object (compare jobs by identity). The worker
// writes state and counters as atomics that the interface reads without a lock.
class TransferJob {
public:
    TransferJob(JobKind kind, std::vector<std::string> sources, std::string destDir, TransferAnchors anchors = {});
    TransferJob(const TransferJob&) = delete;
    TransferJob& operator=(const TransferJob&) = delete;

    const int64_t id;
    const JobKind kind;
    const std::vector<std::string> sources; // exactly as given to enqueue
    const std::string destDir;
    const TransferAnchors anchors;
    // What the sources stand for, one per source, when they are copies made for
    // the job (members extracted from an archive: the archive's virtual paths);
    // empty when the sources are what the user chose; what was asked for when
    // none of it could be made a source. Set before the job is queued; only
    // shown, never read by the worker.
    std::vector<std::string> shownSources;

    std::atomic<JobState> state{JobState::waiting};
    std::atomic<int64_t> totalBytes{0};
    std::atomic<int64_t> doneBytes{0};
    std::atomic<int64_t> totalFiles{0};
    std::atomic<int64_t> doneFiles{0};
    std::atomic<Timestamp> started;
    std::atomic<Timestamp> finished;

    // Written by the worker; read by the main thread only after the job's final
    // report (the report hops to the main thread, which orders the accesses).
    std::vector<DeniedEntry> denied;
    bool adminAsked = false; // main thread only
    bool announced = false;  // main thread only: the controller has seen the job once

    std::atomic<ConflictChoice> conflicts{ConflictChoice::ask};
    std::atomic<bool> cancelRequested{false};

    // The queue panel's speed estimate: main thread only.
    double speed = 0;
    int64_t lastBytes = 0;
    Timestamp lastTick;

    // Guards the error lines and the current item (both texts change while the
    // panel shows them).
    mutable std::mutex errLock;

    void addError(const QString& line);
    QStringList errors() const;
    int errorCount() const;

    // Source path of the operation under way; empty after a run that was not cancelled.
    std::string current() const;
    void setCurrent(const std::string& path);

    bool isFinished() const { return isFinishedState(state.load(std::memory_order_relaxed)); }
    QString stateText(bool paused) const;
    QString sourceText() const;

    // The process-wide job counter: the first job is number 1.
    static std::atomic<int64_t> ids;

private:
    QStringList errors_;
    std::string current_;
};

using TransferJobPtr = std::shared_ptr<TransferJob>;
