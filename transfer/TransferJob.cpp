/*
 * Holds the run-time side of a copy or move request: its numbering, its locked error lines and
 * current path, and the texts that describe it to the user. State and cancel flag are atomics read
 * without a lock, while the error list and current path change under errLock. The getters hand
 * back copies, so a caller keeps a stable value after the lock is released. The mutex is not
 * recursive, so code already holding errLock must not call these accessors, nor stateText, which
 * counts errors through one of them.
 */
#include "transfer/TransferJob.h"

#include "core/Lang.h"
#include "core/PathText.h"
#include "core/Sys.h"

std::atomic<int64_t> TransferJob::ids{0};

const char* jobStateName(JobState state)
{
    switch (state) {
    case JobState::waiting: return "waiting";
    case JobState::scanning: return "scanning";
    case JobState::running: return "running";
    case JobState::done: return "done";
    case JobState::doneWithErrors: return "doneWithErrors";
    case JobState::canceled: return "canceled";
    case JobState::failed: return "failed";
    }
    return "?";
}

bool isFinishedState(JobState state)
{
    return state == JobState::done || state == JobState::doneWithErrors || state == JobState::canceled
           || state == JobState::failed;
}

// fetch_add returns the value before the addition, so the counter's 0 gives id 1 and two threads
// can't draw the same number. The clock is read once, for started; finished and lastTick copy it,
// which relies on started being declared before them.
TransferJob::TransferJob(JobKind kind_, std::vector<std::string> sources_, std::string destDir_,
                         TransferAnchors anchors_)
    : id(ids.fetch_add(1) + 1), kind(kind_), sources(std::move(sources_)), destDir(std::move(destDir_)),
      anchors(std::move(anchors_)),
      started(Timestamp::now()), finished(started.load()), lastTick(started.load())
{
}

void TransferJob::addError(const QString& line)
{
    std::lock_guard guard(errLock);
    errors_.append(line);
}

QStringList TransferJob::errors() const
{
    std::lock_guard guard(errLock);
    return errors_;
}

int TransferJob::errorCount() const
{
    std::lock_guard guard(errLock);
    return int(errors_.size());
}

std::string TransferJob::current() const
{
    std::lock_guard guard(errLock);
    return current_;
}

void TransferJob::setCurrent(const std::string& path)
{
    std::lock_guard guard(errLock);
    current_ = path;
}

QString TransferJob::stateText(bool paused) const
{
    switch (state.load(std::memory_order_relaxed)) {
    case JobState::waiting: return Lang::text("Waiting", "En attente");
    case JobState::scanning:
    case JobState::running:
        // A worker held by a destination that stopped answering sees the
        // cancel only once the mount answers: the row says at once that it was asked.
        if (cancelRequested.load(std::memory_order_relaxed))
            return Lang::text("Cancelling…", "Annulation…");
        // A second load: the worker may have left scanning since the switch read the state, and
        // the text then falls through to the paused or running wording.
        if (state.load(std::memory_order_relaxed) == JobState::scanning)
            return Lang::text("Scanning…", "Analyse…");
        return paused ? Lang::text("Paused", "En pause") : Lang::text("Running", "En cours");
    case JobState::done: return Lang::text("Done", "Terminé");
    case JobState::doneWithErrors: {
        // Read once so that number and plural agree even if a line is added meanwhile: 1 gives "1
        // error", 2 gives "2 errors".
        const int n = errorCount();
        const QString plural = n >= 2 ? QStringLiteral("s") : QString();
        return Lang::text("Done (", "Terminé (") + QString::number(n) + Lang::text(" error", " erreur") + plural
               + QStringLiteral(")");
    }
    case JobState::canceled: return Lang::text("Canceled", "Annulé");
    case JobState::failed: return Lang::text("Failed", "Échec");
    }
    return {};
}

QString TransferJob::sourceText() const
{
    const std::vector<std::string>& shown =
        shownSources.size() == sources.size() || sources.empty() ? shownSources : sources;
    if (shown.size() == 1)
        return pathText(shown.front());
    // A retry whose sources all vanished has none; say so rather than show "0 items from".
    if (shown.empty())
        return Lang::text("No items", "Aucun élément");
    // The first item's folder speaks for the whole list; the others are not compared with it.
    const std::string folder = Sys::parent(shown.front());
    return QString::number(qlonglong(shown.size())) + Lang::text(" items from ", " éléments de ") + pathText(folder);
}
