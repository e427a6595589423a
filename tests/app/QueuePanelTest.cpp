#include "app/QueueModel.h"
#include "app/QueuePanel.h"

#include "support/TestLanguage.h"
#include "transfer/TransferQueue.h"

#include <QPushButton>
#include <QTableView>
#include <gtest/gtest.h>

namespace {

// A queue whose worker never starts a job: it is paused for the whole test, and
// jobs are put into the states a test needs by hand.
struct PanelFixture {
    TransferQueue queue;
    QueuePanel panel{queue};
    Timestamp now = Timestamp::fromSeconds(1'000'000);

    PanelFixture()
    {
        queue.setPaused(true);
        panel.clock = [this] { return now; };
        panel.resize(900, 240);
    }
    ~PanelFixture() { queue.stop(); }

    TransferJobPtr add(const std::string& source)
    {
        return queue.enqueue(JobKind::copy, {source}, "/dest");
    }
    // Marks a waiting job as running with the given counters, as the worker would.
    static void run(const TransferJobPtr& job, int64_t total, int64_t done)
    {
        job->state = JobState::running;
        job->totalBytes = total;
        job->doneBytes = done;
    }
    std::vector<std::string> sources()
    {
        std::vector<std::string> out;
        for (const auto& job : panel.model()->jobs())
            out.push_back(job->sources.front());
        return out;
    }
};

} // namespace

TEST(QueuePanel, EmptyQueueShowsTheEmptyTextAndPauseStillToggles)
{
    ScopedLanguage english(true);
    PanelFixture f;
    f.queue.setPaused(false);
    f.panel.refresh();
    EXPECT_EQ(f.panel.model()->rowCount(), 0);
    EXPECT_TRUE(f.panel.emptyTextShown());
    EXPECT_EQ(f.panel.emptyText(), QStringLiteral("No transfers — F5 copies, F6 moves to the other pane"));
    // The selection actions do nothing without a selection.
    f.panel.cancelSel();
    f.panel.retrySel();
    f.panel.upSel();
    f.panel.downSel();
    f.panel.doubleClicked();
    f.panel.togglePause();
    EXPECT_TRUE(f.queue.isPaused());
    EXPECT_EQ(f.panel.pauseTitle(), QStringLiteral("Resume"));
    f.panel.togglePause();
    EXPECT_FALSE(f.queue.isPaused());
    EXPECT_EQ(f.panel.pauseTitle(), QStringLiteral("Pause"));
    f.queue.setPaused(true);
}

TEST(QueuePanel, PausingShowsPausedInTheRunningJobsRowAtOnce)
{
    PanelFixture f;
    const auto job = f.add("/a");
    PanelFixture::run(job, 100, 10);
    f.panel.refresh();
    EXPECT_EQ(f.panel.model()->text(0, QueueModel::op), QStringLiteral("Copie — En pause"));
    f.panel.togglePause();
    EXPECT_EQ(f.panel.model()->text(0, QueueModel::op), QStringLiteral("Copie — En cours"));
    EXPECT_EQ(f.panel.pauseTitle(), QStringLiteral("Pause"));
    f.panel.togglePause();
    EXPECT_EQ(f.panel.pauseTitle(), QStringLiteral("Reprendre"));
    job->state = JobState::done; // let the worker pass over it
}

TEST(QueuePanel, ProgressAndDetailsFollowTheJob)
{
    ScopedLanguage english(true);
    PanelFixture f;
    const auto waiting = f.add("/w");
    const auto cancelled = f.add("/c");
    const auto inconsistent = f.add("/i");
    f.queue.cancel(cancelled);
    PanelFixture::run(inconsistent, 400, 1000);
    f.panel.refresh();
    EXPECT_FALSE(f.panel.emptyTextShown());
    EXPECT_EQ(f.panel.model()->percent(0), 0);
    EXPECT_EQ(f.panel.model()->percent(1), 100); // finished without bytes: full bar
    EXPECT_EQ(f.panel.model()->text(1, QueueModel::info), QStringLiteral("0 bytes · 00:00"));
    EXPECT_EQ(f.panel.model()->text(1, QueueModel::op), QStringLiteral("Copy — Canceled"));
    EXPECT_EQ(f.panel.model()->percent(2), 100); // never 250 %
    EXPECT_EQ(f.panel.model()->text(2, QueueModel::prog), QStringLiteral("100 %"));
    EXPECT_EQ(f.panel.model()->text(0, QueueModel::src), QStringLiteral("/w"));
    EXPECT_EQ(f.panel.model()->text(0, QueueModel::dst), QStringLiteral("/dest"));

    // Error lines go to the details tooltip, as plain text.
    cancelled->addError(QStringLiteral("/c/<b>x</b> : denied"));
    const QString tip = f.panel.model()->data(f.panel.model()->index(1, QueueModel::info), Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.contains(QStringLiteral("&lt;b&gt;"))) << tip.toStdString();
    EXPECT_TRUE(f.panel.model()->data(f.panel.model()->index(0, QueueModel::info), Qt::ToolTipRole).isNull());
    inconsistent->state = JobState::done;
    (void)waiting;
}

TEST(QueuePanel, SpeedIsSampledOncePerSecondThroughTheInjectedClock)
{
    ScopedLanguage english(true);
    PanelFixture f;
    const auto job = f.add("/src/big.iso");
    job->lastTick = f.now;
    PanelFixture::run(job, 100 * 1024 * 1024, 0);
    job->setCurrent("/src/big.iso");
    f.panel.refresh();
    EXPECT_EQ(f.panel.model()->text(0, QueueModel::info), QStringLiteral(" · big.iso"));

    const int64_t MB = 1024 * 1024;
    job->doneBytes = 10 * MB;
    f.now = Timestamp::fromNanoseconds(f.now.ns + 500'000'000);
    f.panel.refresh();
    EXPECT_EQ(job->speed, 0.0); // half a second: no sample yet
    f.now = Timestamp::fromNanoseconds(f.now.ns + 500'000'000);
    f.panel.refresh();
    EXPECT_DOUBLE_EQ(job->speed, 10.0 * MB);
    job->doneBytes = 30 * MB;
    f.now = Timestamp::fromNanoseconds(f.now.ns + 1'000'000'000);
    f.panel.refresh();
    EXPECT_DOUBLE_EQ(job->speed, 14.0 * MB);
    // 70 MB left at 14 MB/s: 5 s.
    EXPECT_EQ(f.panel.model()->text(0, QueueModel::info), QStringLiteral("14 MB/s · 00:05 · big.iso"));
    job->state = JobState::done;
}

TEST(QueuePanel, SelectionFollowsItsJobAndActionsWorkOnIt)
{
    PanelFixture f;
    const auto a = f.add("/a");
    const auto b = f.add("/b");
    const auto c = f.add("/c");
    f.panel.refresh();

    f.panel.selectRow(0);
    f.panel.upSel(); // first row: nothing moves
    EXPECT_EQ(f.sources(), (std::vector<std::string>{"/a", "/b", "/c"}));
    f.panel.downSel();
    EXPECT_EQ(f.sources(), (std::vector<std::string>{"/b", "/a", "/c"}));
    EXPECT_EQ(f.panel.selectedJob(), a); // the selection moved with the job
    f.panel.selectRow(2);
    f.panel.downSel(); // last row: nothing moves
    EXPECT_EQ(f.sources(), (std::vector<std::string>{"/b", "/a", "/c"}));

    // Retry on an unfinished job does nothing; cancel makes a waiting job canceled.
    f.panel.retrySel();
    EXPECT_EQ(f.panel.model()->jobs().size(), 3u);
    f.panel.cancelSel();
    EXPECT_EQ(c->state.load(), JobState::canceled);

    // After clearing an earlier finished job the same job stays selected at its new row.
    f.queue.cancel(b);
    f.panel.selectRow(1); // a
    f.panel.clearDone();
    EXPECT_EQ(f.sources(), (std::vector<std::string>{"/a"}));
    EXPECT_EQ(f.panel.selectedJob(), a);

    // Double-click hands the destination to the owner.
    std::string opened;
    f.panel.onOpenFolder = [&](const std::string& p) { opened = p; };
    f.panel.doubleClicked();
    EXPECT_EQ(opened, "/dest");

    // Retry of a finished job replaces it by a new job at the end.
    f.queue.cancel(a);
    f.panel.refresh();
    f.panel.selectRow(0);
    f.panel.retrySel();
    ASSERT_EQ(f.panel.model()->jobs().size(), 1u);
    EXPECT_NE(f.panel.model()->jobs().front(), a);

    bool closed = false;
    f.panel.onClose = [&] { closed = true; };
    f.panel.closeClicked();
    EXPECT_TRUE(closed);
}
