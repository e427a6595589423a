#include "app/QueueModel.h"
#include "app/QueuePanel.h"

#include "support/EventWait.h"
#include "support/TempDir.h"
#include "support/TestLanguage.h"
#include "transfer/TransferQueue.h"

#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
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

// A worker held by a destination that stopped answering sees the cancel only
// when the mount answers again; until then the row says the cancel was asked.
TEST(QueuePanel, CancelSaysCancellingInTheRowAtOnceUntilTheWorkerEndsTheJob)
{
    struct Case {
        bool english;
        JobState state;
        const char* before;
        const char* asked;
        const char* ended;
    };
    const Case cases[] = {
        {false, JobState::running, "Copie — En pause", "Copie — Annulation…", "Copie — Annulé"},
        {true, JobState::running, "Copy — Paused", "Copy — Cancelling…", "Copy — Canceled"},
        {true, JobState::scanning, "Copy — Scanning…", "Copy — Cancelling…", "Copy — Canceled"},
    };
    for (const Case& c : cases) {
        ScopedLanguage language(c.english);
        PanelFixture f;
        f.panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.panel));
        const auto job = f.add("/a");
        PanelFixture::run(job, 100, 10);
        job->state = c.state;
        f.panel.refresh();
        EXPECT_EQ(f.panel.model()->text(0, QueueModel::op), QString::fromUtf8(c.before));
        QTableView* table = f.panel.table();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualRect(f.panel.model()->index(0, QueueModel::src)).center());
        QTest::mouseClick(f.panel.cancelButton(), Qt::LeftButton);
        EXPECT_TRUE(job->cancelRequested.load());
        EXPECT_EQ(f.panel.model()->text(0, QueueModel::op), QString::fromUtf8(c.asked));
        job->state = JobState::canceled; // as the worker ends it
        f.panel.refresh();
        EXPECT_EQ(f.panel.model()->text(0, QueueModel::op), QString::fromUtf8(c.ended));
    }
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

TEST(QueuePanel, AJobThatEndedWithErrorsSaysSoInItsRow)
{
    ScopedLanguage english(true);
    ScratchDir tmp;
    const std::string src = tmp.path().toStdString() + "/src";
    QDir().mkpath(QString::fromStdString(src + "/inner"));
    TransferQueue queue;
    QueuePanel panel{queue};
    panel.resize(900, 240);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // A folder copied into its own subfolder: the worker refuses it.
    const auto job = queue.enqueue(JobKind::copy, {src}, src + "/inner");
    ASSERT_TRUE(waitForEvents([&] { return job->isFinished(); }, 10000));
    queue.stop();
    panel.refresh();
    ASSERT_EQ(job->state.load(), JobState::doneWithErrors);
    const QueueModel& model = *panel.model();
    const QString first = job->errors().front();
    EXPECT_EQ(model.text(0, QueueModel::op), QStringLiteral("Copy — 1 error"));
    EXPECT_TRUE(model.text(0, QueueModel::info).startsWith(first)) << model.text(0, QueueModel::info).toStdString();
    EXPECT_EQ(model.percent(0), 0); // nothing was copied: no full bar
    for (int column : {int(QueueModel::op), int(QueueModel::info)})
        EXPECT_EQ(model.data(model.index(0, column), Qt::ForegroundRole).value<QColor>(), QueueModel::troubleColour());

    // On screen: the bar's far end is not the success colour.
    QTableView* table = panel.table();
    const QRect cell = table->visualRect(model.index(0, QueueModel::prog));
    const QImage shot = table->viewport()->grab().toImage();
    const QColor barEnd = shot.pixelColor(cell.left() + (cell.width() - 46) * 9 / 10, cell.center().y());
    EXPECT_NE(barEnd, table->palette().color(QPalette::Highlight));
}

TEST(QueuePanel, OwnTextsForJobsThatEndedBadlyInBothLanguages)
{
    struct Case {
        JobState state;
        int errors;
        bool english;
        const char* op;
        int percent;
    } cases[] = {
        {JobState::doneWithErrors, 1, true, "Copy — 1 error", 50},
        {JobState::doneWithErrors, 3, true, "Copy — 3 errors", 50},
        {JobState::doneWithErrors, 2, false, "Copie — 2 erreurs", 50},
        {JobState::failed, 1, true, "Copy — Failed", 50},
        {JobState::done, 0, true, "Copy — Done", 100},
    };
    for (const Case& c : cases) {
        ScopedLanguage language(c.english);
        PanelFixture f;
        const auto job = f.add("/a");
        PanelFixture::run(job, 1000, 500);
        for (int i = 0; i < c.errors; ++i)
            job->addError(QStringLiteral("/a/f%1 : Permission denied").arg(i));
        if (c.state == JobState::done)
            job->doneBytes = 1000;
        job->state = c.state;
        f.panel.refresh();
        const QueueModel& model = *f.panel.model();
        EXPECT_EQ(model.text(0, QueueModel::op), QString::fromUtf8(c.op)) << c.op;
        EXPECT_EQ(model.percent(0), c.percent) << c.op;
        EXPECT_EQ(model.troubled(0), c.state != JobState::done) << c.op;
        if (c.errors > 0) {
            EXPECT_TRUE(model.text(0, QueueModel::info).startsWith(QStringLiteral("/a/f0 : Permission denied · ")))
                << model.text(0, QueueModel::info).toStdString();
            // Every line, the first included, in the details' tooltip.
            const QString tip = model.data(model.index(0, QueueModel::info), Qt::ToolTipRole).toString();
            EXPECT_TRUE(tip.contains(QStringLiteral("f%1").arg(c.errors - 1))) << tip.toStdString();
        }
    }
}

TEST(QueuePanel, ButtonsFollowTheSelectedRowAndTheListShowsANewJob)
{
    PanelFixture f;
    f.panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.panel));
    f.panel.refresh();
    // Nothing in the queue: nothing to pause (the queue is paused: Resume stays).
    f.queue.setPaused(false);
    f.panel.refresh();
    EXPECT_FALSE(f.panel.pauseButton()->isEnabled());
    f.queue.setPaused(true);

    const auto a = f.add("/a");
    f.add("/b");
    f.panel.refresh();
    EXPECT_TRUE(f.panel.pauseButton()->isEnabled());
    EXPECT_FALSE(f.panel.cancelButton()->isEnabled());
    EXPECT_FALSE(f.panel.retryButton()->isEnabled());

    QTableView* table = f.panel.table();
    auto click = [&](int row) {
        const QRect cell = table->visualRect(f.panel.model()->index(row, QueueModel::src));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    };
    click(0);
    ASSERT_EQ(f.panel.selectedJob(), a);
    EXPECT_TRUE(f.panel.cancelButton()->isEnabled()); // a waiting job can be cancelled
    EXPECT_FALSE(f.panel.retryButton()->isEnabled());
    QTest::mouseClick(f.panel.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(a->state.load(), JobState::canceled);
    EXPECT_FALSE(f.panel.cancelButton()->isEnabled()); // finished now: only Retry applies
    EXPECT_TRUE(f.panel.retryButton()->isEnabled());

    // Many jobs: the newest one is scrolled into view when it arrives.
    for (int i = 0; i < 40; ++i)
        f.add("/many" + std::to_string(i));
    f.panel.refresh();
    const int last = f.panel.model()->rowCount() - 1;
    const QRect lastRow = table->visualRect(f.panel.model()->index(last, 0));
    EXPECT_TRUE(table->viewport()->rect().contains(lastRow))
        << lastRow.y() << " in " << table->viewport()->height() << ", scrolled " << table->verticalScrollBar()->value();
}
