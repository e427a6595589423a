/*
 * Runs transfer jobs one at a time on a worker thread. A job enters the list through enqueue(),
 * which wakes the worker; the worker claims the first waiting job by an atomic change of state,
 * lets TransferRun carry it out and reports the end. Separate mutexes guard the list, the pause
 * gate, the job under way and the open question, so a long copy or dialog blocks none of them.
 * Stopping sets one flag and then wakes each place where the worker may be waiting.
 */
#include "transfer/TransferQueue.h"

#include "core/PathText.h"
#include "core/SysError.h"
#include "core/Sys.h"
#include "platform/Background.h"
#include "transfer/TransferRun.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <pthread.h>

// A question posted to the main thread, answered there while the worker waits.
struct TransferQueue::PendingAnswer {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    // Stays in force when the queue stops before an answer comes.
    ConflictChoice choice = ConflictChoice::cancelJob;
    bool applyToAll = false;
};

TransferQueue::TransferQueue()
{
    worker_ = std::thread([this] { workerLoop(); });
    // Linux thread names hold 15 bytes.
    pthread_setname_np(worker_.native_handle(), "Tarvelo transfe");
}

TransferQueue::~TransferQueue() { stop(); }

void TransferQueue::stop()
{
    requestStop();
    // A thread can't join itself, and after the first join the worker is no longer joinable.
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id())
        worker_.join();
}

void TransferQueue::requestStop()
{
    if (stopping_.exchange(true))
        return;
    {
        // The worker publishes its job and rechecks stopping_ under this same mutex, so either the
        // job is found here or the worker sees the flag; a job can't slip between the two.
        std::lock_guard guard(currentJobMutex_);
        if (currentJob_)
            currentJob_->cancelRequested.store(true);
    }
    {
        // stopping_ is atomic, yet the mutex is needed: without it the notification could fall
        // between a waiter's test and its sleep, and be lost.
        std::lock_guard guard(gateMutex_);
        gate_.notify_all();
    }
    std::shared_ptr<PendingAnswer> pending;
    {
        // The copied pointer keeps the question alive even if the worker drops pending_ right
        // after.
        std::lock_guard guard(pendingMutex_);
        pending = pending_;
    }
    if (pending) {
        std::lock_guard guard(pending->mutex);
        pending->answered.notify_all();
    }
    signal_.release();
}

std::vector<TransferJobPtr> TransferQueue::jobs() const
{
    std::lock_guard guard(lock_);
    return jobs_;
}

TransferJobPtr TransferQueue::enqueue(JobKind kind, std::vector<std::string> sources, std::string destDir,
                                     TransferAnchors anchors, std::vector<std::string> shownSources,
                                     const QStringList& notGiven)
{
    auto job = std::make_shared<TransferJob>(kind, std::move(sources), std::move(destDir), std::move(anchors));
    job->shownSources = std::move(shownSources);
    for (const QString& line : notGiven)
        job->addError(line);
    {
        std::lock_guard guard(lock_);
        jobs_.push_back(job);
    }
    // Released only once the job is in the list, so the woken worker finds it. Permits may pile
    // up: three jobs added during a long copy leave three, spent later on searches that find
    // nothing.
    signal_.release();
    // Called with lock_ free, so the handler may call jobs(). The worker may already have claimed
    // the job by then.
    if (onJobChanged)
        onJobChanged(job);
    return job;
}

void TransferQueue::cancel(const TransferJobPtr& job)
{
    if (!job)
        return;
    // Set before the exchange: if the worker claims the job first, the exchange fails but the run
    // still sees the request.
    job->cancelRequested.store(true);
    JobState expected = JobState::waiting;
    if (job->state.compare_exchange_strong(expected, JobState::canceled) && onJobChanged)
        onJobChanged(job);
    std::lock_guard guard(gateMutex_);
    gate_.notify_all();
}

TransferJobPtr TransferQueue::retry(const TransferJobPtr& job)
{
    if (!job || !job->isFinished())
        return nullptr;
    remove(job);
    std::vector<std::string> kept;
    std::vector<std::string> keptShown;
    // Shown names pair with sources by index, so they are kept only when the counts match. With
    // sources a, b, c and b gone, both lists keep entries 0 and 2.
    const bool named = job->shownSources.size() == job->sources.size();
    for (size_t i = 0; i < job->sources.size(); ++i)
        if (Sys::stat(job->sources[i])) {
            kept.push_back(job->sources[i]);
            if (named)
                keptShown.push_back(job->shownSources[i]);
        }
    return enqueue(job->kind, std::move(kept), job->destDir, job->anchors, std::move(keptShown));
}

void TransferQueue::remove(const TransferJobPtr& job)
{
    if (!job || !job->isFinished())
        return;
    std::lock_guard guard(lock_);
    jobs_.erase(std::remove(jobs_.begin(), jobs_.end(), job), jobs_.end());
}

void TransferQueue::moveJob(const TransferJobPtr& job, int offset)
{
    std::lock_guard guard(lock_);
    const auto found = std::find(jobs_.begin(), jobs_.end(), job);
    if (found == jobs_.end())
        return;
    // Signed, so a move before the start shows as negative: from 0 by -1 gives -1 and is ignored.
    // From 1 by 2, jobs 1 and 3 change places and job 2 stays.
    const int64_t from = found - jobs_.begin();
    const int64_t to = from + offset;
    if (to < 0 || to >= int64_t(jobs_.size()))
        return;
    std::swap(jobs_[size_t(from)], jobs_[size_t(to)]);
}

void TransferQueue::clearFinished()
{
    std::lock_guard guard(lock_);
    jobs_.erase(std::remove_if(jobs_.begin(), jobs_.end(), [](const TransferJobPtr& j) { return j->isFinished(); }),
                jobs_.end());
}

void TransferQueue::setPaused(bool paused)
{
    std::lock_guard guard(gateMutex_);
    paused_ = paused;
    gate_.notify_all();
}

bool TransferQueue::isPaused() const
{
    std::lock_guard guard(gateMutex_);
    return paused_;
}

TransferJobPtr TransferQueue::nextWaitingJob()
{
    std::lock_guard guard(lock_);
    for (const TransferJobPtr& job : jobs_)
        if (job->state.load() == JobState::waiting)
            return job;
    return nullptr;
}

void TransferQueue::report(const TransferJobPtr& job)
{
    if (onJobChanged)
        onJobChanged(job);
}

// Doesn't say why it returned; the caller must test cancelRequested afterwards.
void TransferQueue::pausePoint(const TransferJob& job)
{
    std::unique_lock guard(gateMutex_);
    gate_.wait(guard, [&] { return !paused_ || job.cancelRequested.load() || stopping_.load(); });
}

void TransferQueue::workerLoop()
{
    while (!stopping_.load()) {
        TransferJobPtr job = nextWaitingJob();
        if (!job) {
            signal_.acquire();
            continue;
        }
        {
            // A job cancelled meanwhile is passed over below.
            std::unique_lock guard(gateMutex_);
            gate_.wait(guard, [&] { return !paused_ || stopping_.load(); });
        }
        if (stopping_.load())
            break;
        // A job cancelled while it waited is passed over without a second report;
        // the exchange settles a cancel that comes at this very moment.
        JobState expected = JobState::waiting;
        if (!job->state.compare_exchange_strong(expected, JobState::scanning))
            continue;
        {
            std::lock_guard guard(currentJobMutex_);
            currentJob_ = job;
            // stop() may have run between the check above and here.
            if (stopping_.load())
                job->cancelRequested.store(true);
        }
        // An exception leaving the thread function would end the whole program; here it fails just
        // this job.
        try {
            TransferRun(*this, job).run();
        } catch (const std::exception& error) {
            job->addError(errorText(error));
            job->state.store(JobState::failed);
        }
        {
            std::lock_guard guard(currentJobMutex_);
            currentJob_.reset();
        }
        job->finished.store(Timestamp::now());
        report(job);
    }
}

ConflictChoice TransferQueue::askConflict(const TransferJobPtr& job, ConflictInfo& info)
{
    if (!resolveConflict)
        return ConflictChoice::skip;
    return resolveConflict(job, info);
}

TransferQueue::ConflictHandler TransferQueue::onMainThread(ConflictHandler handler)
{
    return [this, handler = std::move(handler)](const TransferJobPtr& job, ConflictInfo& info) -> ConflictChoice {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return ConflictChoice::skip;
        auto pending = std::make_shared<PendingAnswer>();
        {
            // Published before the question is posted, so requestStop() can wake the wait from its
            // very start.
            std::lock_guard guard(pendingMutex_);
            pending_ = pending;
        }
        // The main thread gets its own copy of the info: if the queue stops while
        // the question is open, the worker's copy is gone by the time it answers.
        auto shown = std::make_shared<ConflictInfo>(info);
        Background::post(app, [handler, job, shown, pending] {
            // Runs without the mutex, which requestStop() also takes; held during a dialog, it
            // would block stopping.
            const ConflictChoice choice = handler(job, *shown);
            std::lock_guard guard(pending->mutex);
            pending->choice = choice;
            pending->applyToAll = shown->applyToAll;
            pending->done = true;
            pending->answered.notify_all();
        });
        ConflictChoice choice = ConflictChoice::cancelJob;
        {
            std::unique_lock guard(pending->mutex);
            pending->answered.wait(guard, [&] { return pending->done || stopping_.load(); });
            // An answer already given wins over a stop. Of the handler's changes to the info, only
            // applyToAll goes back to the worker.
            if (pending->done) {
                choice = pending->choice;
                info.applyToAll = pending->applyToAll;
            }
        }
        std::lock_guard guard(pendingMutex_);
        pending_.reset();
        return choice;
    };
}
