// The queue itself: order, reports, cancellation, pause, reordering, retry and
// stopping. Built with ThreadSanitizer by scripts/tsan-transfer.sh.
#include "TransferTestSupport.h"
#include "support/TestLanguage.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <condition_variable>
#include <mutex>

using namespace transfertest;

namespace {

// Records every report as (job id, state seen at the time, from the worker or not).
// A report made on the caller's thread may already see a later state: the worker
// can take the job up before enqueue's own report runs.
struct Reports {
    // Guards seen. Reports come from the worker and from the caller's thread, while of() reads the
    // list from the test.
    std::mutex mutex;
    // Taken when the object is built, so Reports has to be built on the thread that calls enqueue
    // and cancel; fromWorker is worked out against this id.
    const std::thread::id caller = std::this_thread::get_id();
    struct Seen {
        int64_t id;
        JobState state;
        bool fromWorker;
    };
    std::vector<Seen> seen;
    // Has to run before the first enqueue, since reports made earlier are not recorded.
    explicit Reports(TransferQueue& queue)
    {
        queue.onJobChanged = [this](const TransferJobPtr& job) {
            std::lock_guard guard(mutex);
            // The state is copied at the time of the report. The job goes on changing, so a kept
            // pointer would show its last state for every entry.
            seen.push_back({job->id, job->state.load(), std::this_thread::get_id() != caller});
        };
    }
    // Returns one side's reports of a job in the order they came in. The sides are kept apart
    // because the order within the worker's reports is fixed, while the way they mix with the
    // caller's varies from run to run.
    std::vector<JobState> of(const TransferJobPtr& job, bool fromWorker)
    {
        std::lock_guard guard(mutex);
        std::vector<JobState> out;
        for (const Seen& s : seen)
            if (s.id == job->id && s.fromWorker == fromWorker)
                out.push_back(s.state);
        return out;
    }
};

// A conflict handler that holds the worker until the test lets it go.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    // Stays true after release(), so later questions pass straight through.
    bool open = false;
    // Atomic because the tests poll it without taking the mutex.
    std::atomic<int> asked{0};
    ConflictChoice answer = ConflictChoice::skip;
    // Every conflict question of the queue waits here.
    explicit Gate(TransferQueue& queue)
    {
        queue.resolveConflict = [this](const TransferJobPtr&, ConflictInfo&) { return wait(); };
    }
    // Runs on the worker. The count goes up before the wait starts, so a test that sees it change
    // may call release() at once: open is then already true when the predicate is first checked,
    // and no wake-up can be lost.
    ConflictChoice wait()
    {
        asked.fetch_add(1);
        std::unique_lock guard(mutex);
        cv.wait(guard, [&] { return open; });
        return answer;
    }
    void release()
    {
        std::lock_guard guard(mutex);
        open = true;
        cv.notify_all();
    }
};

// A job that stops in the conflict question: a.txt already exists in dst.
struct HeldJob {
    // Each test declares its HeldJob before the queue. Locals are destroyed in reverse order, so
    // the queue is gone before the folder its jobs work in.
    Scratch scratch;
    HeldJob() { makeClash(scratch); }
};

} // namespace

TEST(TransferQueue, NumbersJobsInOrderAndRunsThemOneAfterAnother)
{
    HeldJob held;
    TransferQueue queue;
    Reports reports(queue);
    Gate gate(queue);

    // The first job stops in its conflict question, which gives a fixed point where one job is
    // running and the other still waiting.
    const TransferJobPtr first = queue.enqueue(JobKind::copy, {held.scratch.path("a.txt")}, held.scratch.path("dst"));
    const TransferJobPtr second = queue.enqueue(JobKind::copy, {}, held.scratch.path("dst"));
    EXPECT_EQ(second->id, first->id + 1);
    // By the time the question is asked the scan is over. Without this wait the first job could
    // still be seen waiting or scanning.
    ASSERT_TRUE(waitFor([&] { return gate.asked.load() == 1; }));
    EXPECT_EQ(first->state.load(), JobState::running);
    EXPECT_EQ(second->state.load(), JobState::waiting);

    gate.release();
    ASSERT_TRUE(waitFor([&] { return second->isFinished(); }));
    EXPECT_EQ(first->state.load(), JobState::done);
    EXPECT_EQ(second->state.load(), JobState::done) << "an empty job ends done at once";
    EXPECT_EQ(readFile(held.scratch.path("dst/a.txt")), "old");
    EXPECT_EQ(first->doneFiles.load(), 1) << "a skipped file counts as dealt with";
    // Both texts, "old" and "new", are 3 bytes long: the bytes of a skipped file are counted as
    // done although none are written.
    EXPECT_EQ(first->doneBytes.load(), 3);
    // Equal times are allowed, because a short job can begin and end within one step of the clock.
    EXPECT_GE(first->finished.load(), first->started.load());

    EXPECT_EQ(reports.of(first, false).size(), 1u) << "enqueue reports once on the caller's thread";
    // The worker's three reports can be compared exactly, as one thread makes them in sequence.
    // The caller's report is checked by number alone, since its state may vary.
    const std::vector<JobState> expected = {JobState::scanning, JobState::running, JobState::done};
    EXPECT_EQ(reports.of(first, true), expected);
}

TEST(TransferQueue, CancellingAWaitingJobEndsItAtOnceAndTheWorkerPassesItOver)
{
    HeldJob held;
    TransferQueue queue;
    Reports reports(queue);
    Gate gate(queue);

    const TransferJobPtr busy = queue.enqueue(JobKind::copy, {held.scratch.path("a.txt")}, held.scratch.path("dst"));
    // The worker has to be held in the question first; otherwise it could finish this job and take
    // up the next one before the cancel.
    ASSERT_TRUE(waitFor([&] { return gate.asked.load() == 1; }));
    const TransferJobPtr waiting = queue.enqueue(JobKind::copy, {held.scratch.path("a.txt")}, held.scratch.path("x"));
    queue.cancel(waiting);
    EXPECT_EQ(waiting->state.load(), JobState::canceled);
    EXPECT_EQ(waiting->finished.load(), waiting->started.load()) << "a job that never ran keeps its creation time";

    gate.release();
    ASSERT_TRUE(waitFor([&] { return busy->isFinished(); }));
    // Stopped before the lists are read: with the worker still going, a late report could arrive
    // after the check for an empty list.
    queue.stop();
    // The state in enqueue's own report is certain here, because the worker is held and cannot
    // take the job up in the meantime.
    const std::vector<JobState> expected = {JobState::waiting, JobState::canceled};
    EXPECT_EQ(reports.of(waiting, false), expected);
    EXPECT_TRUE(reports.of(waiting, true).empty()) << "the worker passes it over without a report";
    EXPECT_FALSE(exists(held.scratch.path("x"))) << "the cancelled job never ran";
}

TEST(TransferQueue, CancellingARunningJobTakesEffectAfterTheOpenQuestion)
{
    HeldJob held;
    writeFile(held.scratch.path("b.txt"), "b");
    TransferQueue queue;
    Gate gate(queue);

    // a.txt comes first and clashes, while b.txt has no counterpart in dst. If dst/b.txt is absent
    // at the end, the run stopped between the two.
    const TransferJobPtr job = queue.enqueue(
        JobKind::copy, {held.scratch.path("a.txt"), held.scratch.path("b.txt")}, held.scratch.path("dst"));
    ASSERT_TRUE(waitFor([&] { return gate.asked.load() == 1; }));
    queue.cancel(job);
    // cancel does not end a running job by itself. The worker is still inside the question, so the
    // state changes only once it comes back.
    EXPECT_EQ(job->state.load(), JobState::running);
    gate.release();
    ASSERT_TRUE(waitFor([&] { return job->isFinished(); }));
    EXPECT_EQ(job->state.load(), JobState::canceled);
    EXPECT_FALSE(exists(held.scratch.path("dst/b.txt"))) << "no operation starts after the cancellation";
    EXPECT_EQ(job->current(), held.scratch.path("a.txt"))
        << "a cancelled job keeps its last source path";
}

TEST(TransferQueue, PauseHoldsNewJobsAndCancelWhilePausedDoesNotResume)
{
    Scratch scratch;
    writeFile(scratch.path("a.txt"), "a");
    makeDirs(scratch.path("dst"));
    TransferQueue queue;
    // Paused before the first enqueue, because a worker that is not paused could take the job up
    // before the pause arrives.
    queue.setPaused(true);
    const TransferJobPtr held = queue.enqueue(JobKind::copy, {scratch.path("a.txt")}, scratch.path("dst"));
    const TransferJobPtr dropped = queue.enqueue(JobKind::copy, {scratch.path("a.txt")}, scratch.path("dst"));
    // Gives a worker that ignores the pause time to start the job. A slow machine cannot make the
    // check below fail; it could only hide such a start.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(held->state.load(), JobState::waiting);
    // The argument says that the queue is paused. The text is French because this test sets no
    // ScopedLanguage.
    EXPECT_EQ(held->stateText(true), QStringLiteral("En attente")) << "a paused queue does not change a waiting text";

    queue.cancel(dropped);
    EXPECT_EQ(dropped->state.load(), JobState::canceled);
    EXPECT_TRUE(queue.isPaused());
    EXPECT_EQ(held->state.load(), JobState::waiting);

    queue.setPaused(false);
    ASSERT_TRUE(waitFor([&] { return held->isFinished(); }));
    EXPECT_EQ(held->state.load(), JobState::done);
    EXPECT_EQ(readFile(scratch.path("dst/a.txt")), "a");
}

TEST(TransferQueue, MoveJobSwapsWithinBoundsOnly)
{
    TransferQueue queue;
    queue.setPaused(true); // keeps every job waiting
    // Jobs without sources have nothing to copy, so the destination need not exist and the jobs
    // still finish when the pause ends.
    const TransferJobPtr a = queue.enqueue(JobKind::copy, {}, "/nonexistent");
    const TransferJobPtr b = queue.enqueue(JobKind::copy, {}, "/nonexistent");
    const TransferJobPtr c = queue.enqueue(JobKind::copy, {}, "/nonexistent");
    const auto order = [&] { return queue.jobs(); };
    using List = std::vector<TransferJobPtr>;

    struct Case {
        TransferJobPtr job;
        int offset;
        List expected;
    };
    const std::vector<Case> cases = {
        {a, -1, {a, b, c}}, // first job up: nothing
        {c, +1, {a, b, c}}, // last job down: nothing
        {b, -1, {b, a, c}}, // middle job up
        {b, +1, {a, b, c}}, // and back
        {a, +5, {a, b, c}}, // far beyond the end
        {std::make_shared<TransferJob>(JobKind::copy, std::vector<std::string>{}, "/x"), 1, {a, b, c}}, // not listed
    };
    // The cases share one queue, and each starts from the order the one before left behind. Case 2
    // turns a, b, c into b, a, c, and case 3 relies on that to bring it back.
    for (size_t i = 0; i < cases.size(); ++i) {
        queue.moveJob(cases[i].job, cases[i].offset);
        EXPECT_EQ(order(), cases[i].expected) << "case " << i;
    }
    // c is at index 2, so -2 points at index 0: c and a trade places and b stays in the middle. A
    // shift would give c, a, b.
    queue.moveJob(c, -2);
    EXPECT_EQ(order(), (List{c, b, a})) << "a swap, not a shift";
    queue.setPaused(false);
    ASSERT_TRUE(waitFor([&] { return a->isFinished() && b->isFinished() && c->isFinished(); }));
}

TEST(TransferQueue, MovingAWaitingJobUpMakesItRunFirst)
{
    HeldJob held;
    TransferQueue queue;
    Gate gate(queue);
    std::mutex orderMutex;
    std::vector<int64_t> started;
    const std::thread::id caller = std::this_thread::get_id();
    queue.onJobChanged = [&](const TransferJobPtr& job) {
        // Only the worker's report counts as a start. enqueue's own report, on the caller's
        // thread, may already see scanning too, and would then list the job twice.
        if (std::this_thread::get_id() != caller && job->state.load() == JobState::scanning) {
            std::lock_guard guard(orderMutex);
            started.push_back(job->id);
        }
    };
    const TransferJobPtr busy = queue.enqueue(JobKind::copy, {held.scratch.path("a.txt")}, held.scratch.path("dst"));
    // With the worker held here, the next two jobs are certain to be waiting and can still be
    // reordered.
    ASSERT_TRUE(waitFor([&] { return gate.asked.load() == 1; }));
    const TransferJobPtr second = queue.enqueue(JobKind::copy, {}, held.scratch.path("dst"));
    const TransferJobPtr third = queue.enqueue(JobKind::copy, {}, held.scratch.path("dst"));
    // Puts third one place ahead of second. The run order checked below must follow the list and
    // not the ids, which still have second before third.
    queue.moveJob(third, -1);
    gate.release();
    ASSERT_TRUE(waitFor([&] { return second->isFinished() && third->isFinished(); }));
    std::lock_guard guard(orderMutex);
    EXPECT_EQ(started, (std::vector<int64_t>{busy->id, third->id, second->id}));
}

TEST(TransferQueue, RetryReplacesAFinishedJobWithItsRemainingSources)
{
    Scratch scratch;
    writeFile(scratch.path("a.txt"), "a");
    writeFile(scratch.path("b.txt"), "b");
    ::symlink("nowhere", scratch.path("dangling").c_str());
    makeDirs(scratch.path("dst"));
    TransferQueue queue;
    const TransferJobPtr first = runJob(
        queue, JobKind::copy, {scratch.path("a.txt"), scratch.path("b.txt"), scratch.path("dangling")}, scratch.path("dst"));
    ASSERT_EQ(first->state.load(), JobState::done);
    ::unlink(scratch.path("b.txt").c_str());

    // b.txt is gone by now, so two of the three sources remain. The new job meets the copies the
    // first one left in dst; no handler is set, so these clashes are skipped and the job still
    // finishes.
    const TransferJobPtr again = queue.retry(first);
    ASSERT_TRUE(again);
    EXPECT_GT(again->id, first->id);
    EXPECT_EQ(again->sources, (std::vector<std::string>{scratch.path("a.txt"), scratch.path("dangling")}))
        << "a dangling link still counts as existing";
    EXPECT_EQ(again->conflicts.load(), ConflictChoice::ask);
    const std::vector<TransferJobPtr> listed = queue.jobs();
    EXPECT_EQ(std::count(listed.begin(), listed.end(), first), 0);
    ASSERT_TRUE(waitFor([&] { return again->isFinished(); }));

    ::unlink(scratch.path("a.txt").c_str());
    ::unlink(scratch.path("dangling").c_str());
    // With all sources gone, retry still returns a job and not null. Its list is empty, and like
    // any empty job it ends done.
    const TransferJobPtr empty = queue.retry(again);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->sources.empty());
    ASSERT_TRUE(waitFor([&] { return empty->isFinished(); }));
    EXPECT_EQ(empty->state.load(), JobState::done);
}

TEST(TransferQueue, RetryAndRemoveLeaveUnfinishedJobsAlone)
{
    TransferQueue queue;
    queue.setPaused(true);
    const TransferJobPtr waiting = queue.enqueue(JobKind::copy, {}, "/nonexistent");
    EXPECT_EQ(queue.retry(waiting), nullptr);
    // Ignored while the job waits, so the list keeps its one entry. The same call after the job
    // has finished empties the list.
    queue.remove(waiting);
    EXPECT_EQ(queue.jobs().size(), 1u);
    queue.setPaused(false);
    ASSERT_TRUE(waitFor([&] { return waiting->isFinished(); }));
    queue.remove(waiting);
    EXPECT_TRUE(queue.jobs().empty());
}

TEST(TransferQueue, ClearFinishedKeepsUnfinishedJobsInOrder)
{
    TransferQueue queue;
    // Has to run before the pause, which would otherwise hold it in waiting.
    const TransferJobPtr done1 = runJob(queue, JobKind::copy, {}, "/nonexistent");
    queue.setPaused(true);
    const TransferJobPtr w1 = queue.enqueue(JobKind::copy, {}, "/nonexistent");
    const TransferJobPtr cancelled = queue.enqueue(JobKind::copy, {}, "/nonexistent");
    const TransferJobPtr w2 = queue.enqueue(JobKind::copy, {}, "/nonexistent");
    queue.cancel(cancelled);
    // Two entries go: done1, and the cancelled job, which counts as finished although it never
    // ran. That one sits between w1 and w2, so the check also covers closing a gap.
    queue.clearFinished();
    EXPECT_EQ(queue.jobs(), (std::vector<TransferJobPtr>{w1, w2}));
    queue.setPaused(false);
}

TEST(TransferQueue, StopReturnsWhilePausedOrWhileAQuestionWaitsForTheMainThread)
{
    HeldJob held;
    {
        TransferQueue queue;
        queue.setPaused(true);
        queue.enqueue(JobKind::copy, {held.scratch.path("a.txt")}, held.scratch.path("dst"));
        // Nothing in this block lifts the pause, so a worker that waited only for that would keep
        // stop() from returning.
        queue.stop(); // the worker waits in the pause
    }
    {
        TransferQueue queue;
        std::atomic<bool> asked{false};
        // The main thread never runs its events here, so the answer never comes.
        queue.resolveConflict = queue.onMainThread([&](const TransferJobPtr&, ConflictInfo&) {
            return ConflictChoice::replace;
        });
        queue.onJobChanged = [&](const TransferJobPtr& job) {
            if (job->state.load() == JobState::running)
                asked = true;
        };
        const TransferJobPtr job = queue.enqueue(JobKind::copy, {held.scratch.path("a.txt")}, held.scratch.path("dst"));
        ASSERT_TRUE(waitFor([&] { return asked.load(); }));
        // The flag is set when running is reported, which comes before the question. The sleep
        // lets the worker get from there into the question.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        queue.stop();
        EXPECT_EQ(job->state.load(), JobState::canceled);
        // A replace would have left "new" here. "old" shows that a question without an answer is
        // not taken as a yes.
        EXPECT_EQ(readFile(held.scratch.path("dst/a.txt")), "old");
    }
    // Placed after the block, so the queue is already destroyed when the posted question is
    // delivered.
    QCoreApplication::processEvents(); // the late question finds its worker gone
}

TEST(TransferQueue, MainThreadHandlerAnswersAndAppliesToAll)
{
    HeldJob held;
    writeFile(held.scratch.path("b.txt"), "b2");
    writeFile(held.scratch.path("dst/b.txt"), "b1");
    TransferQueue queue;
    // A plain int is enough: the handler runs on the main thread, which is also the one that reads
    // the count.
    int questions = 0;
    queue.resolveConflict = queue.onMainThread([&](const TransferJobPtr&, ConflictInfo& info) {
        EXPECT_EQ(QCoreApplication::instance()->thread(), QThread::currentThread());
        ++questions;
        // The second clash, b.txt, then takes keepBoth without a question, so the count ends at 1.
        info.applyToAll = true;
        return ConflictChoice::keepBoth;
    });
    const TransferJobPtr job = queue.enqueue(
        JobKind::copy, {held.scratch.path("a.txt"), held.scratch.path("b.txt")}, held.scratch.path("dst"));
    // The main thread has to run its events while it waits, or the question would stay unanswered
    // and the job would never end.
    while (!job->isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(readFile(held.scratch.path("dst/a (2).txt")), "new");
    EXPECT_EQ(readFile(held.scratch.path("dst/b (2).txt")), "b2");
}

TEST(TransferJobTexts, StateAndSourceTextsInBothLanguages)
{
    struct Case {
        JobState state;
        int errors;
        bool paused;
        const char* en;
        const char* fr;
    };
    // Of the two rows with paused set, the running job changes its text and the waiting one keeps
    // its own.
    const std::vector<Case> cases = {
        {JobState::waiting, 0, true, "Waiting", "En attente"},
        {JobState::scanning, 0, false, "Scanning…", "Analyse…"},
        {JobState::running, 0, false, "Running", "En cours"},
        {JobState::running, 0, true, "Paused", "En pause"},
        {JobState::done, 0, false, "Done", "Terminé"},
        {JobState::doneWithErrors, 1, false, "Done (1 error)", "Terminé (1 erreur)"},
        {JobState::doneWithErrors, 2, false, "Done (2 errors)", "Terminé (2 erreurs)"},
        {JobState::canceled, 0, false, "Canceled", "Annulé"},
        {JobState::failed, 0, false, "Failed", "Échec"},
    };
    for (const Case& c : cases) {
        // Built without a queue: the texts need only the job's own data, so the state can be set
        // directly without a run that leads to it.
        TransferJob job(JobKind::copy, {"/a/b.txt"}, "/d");
        job.state = c.state;
        // The number in the text comes from the error lines held by the job: one added line gives
        // "1 error", two give "2 errors".
        for (int i = 0; i < c.errors; ++i)
            job.addError(QStringLiteral("x"));
        for (bool english : {true, false}) {
            ScopedLanguage language(english);
            EXPECT_EQ(job.stateText(c.paused), QString::fromUtf8(english ? c.en : c.fr));
        }
    }

    TransferJob one(JobKind::copy, {"/a/b.txt"}, "/d");
    TransferJob two(JobKind::move, {"/a/b.txt", "/c/d"}, "/d");
    TransferJob none(JobKind::copy, {}, "/d");
    {
        ScopedLanguage language(true);
        EXPECT_EQ(one.sourceText(), QStringLiteral("/a/b.txt"));
        // The folder named is that of the first source; /c/d lies elsewhere and still counts among
        // the 2 items.
        EXPECT_EQ(two.sourceText(), QStringLiteral("2 items from /a"));
        // Without sources there is no first path to take a folder from, yet the text must not be
        // blank.
        EXPECT_FALSE(none.sourceText().isEmpty());
    }
    // The scope above has ended, so the language is French again.
    EXPECT_EQ(two.sourceText(), QStringLiteral("2 éléments de /a"));
    EXPECT_TRUE(one.isFinished() == false);
}
