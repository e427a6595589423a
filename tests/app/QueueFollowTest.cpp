#include "AppFixture.h"
#include "app/MainWindow.h"
#include "app/QueueModel.h"
#include "app/QueuePanel.h"
#include "core/ArchiveFixture.h"
#include "pane/PaneTable.h"
#include "support/TestLanguage.h"
#include "support/EventWait.h"
#include "transfer/TransferQueue.h"

#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Whether the job's row lies whole in the panel's visible rows.
bool rowInView(QueuePanel* panel, const TransferJobPtr& job)
{
    const auto& jobs = panel->model()->jobs();
    const auto it = std::find(jobs.begin(), jobs.end(), job);
    if (it == jobs.end())
        return false;
    QTableView* table = panel->table();
    const QRect row = table->visualRect(panel->model()->index(int(it - jobs.begin()), 0));
    return row.isValid() && table->viewport()->rect().contains(row);
}

} // namespace

// The panel is hidden over many finished jobs when a copy starts: it opens on
// the new job, and Cancel, with no row selected, stops the running one.
TEST(QueueFollow, ANewJobComesIntoViewAndCancelReachesTheRunningJob)
{
    AppFixture f;
    const std::string src = f.dir("src");
    const std::string dst = f.dir("dst");
    f.file(src + "/big.bin", "data");
    MainController& c = f.start({src, dst});
    c.window()->resize(1200, 800);
    c.window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c.window()));
    TransferQueue* queue = c.transferQueue();
    // The worker takes nothing: the jobs are put in their states by hand.
    queue->setPaused(true);
    for (int i = 0; i < 40; ++i) {
        const TransferJobPtr old = queue->enqueue(JobKind::copy, {src + "/old" + std::to_string(i)}, dst);
        old->state = JobState::done;
    }
    QueuePanel* panel = c.queuePanel();
    ASSERT_TRUE(waitForEvents([&] { return panel->model()->rowCount() == 40; }, 10000));
    c.showQueue(false);
    waitForEvents([] { return false; }, 50);

    const TransferJobPtr job = queue->enqueue(JobKind::copy, {src + "/big.bin"}, dst);
    job->state = JobState::running;
    job->totalBytes = 1'500'000'000;
    job->doneBytes = 255'000'000;
    ASSERT_TRUE(waitForEvents([&] { return c.queueShown() && panel->model()->rowCount() == 41; }, 10000));
    // The window's layout gives the panel its height in a later pass.
    waitForEvents([] { return false; }, 200);
    EXPECT_TRUE(rowInView(panel, job)) << "the new job is out of sight";

    ASSERT_EQ(panel->selectedJob(), nullptr);
    EXPECT_TRUE(panel->cancelButton()->isEnabled());
    QTest::mouseClick(panel->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(job->cancelRequested.load());
    job->state = JobState::canceled;
    queue->setPaused(false);
}

// A copy out of an archive is named by the member it copies, not by the
// private folder the member was extracted to on the way.
TEST(QueueFollow, ACopyOutOfAnArchiveNamesTheArchiveAndTheMember)
{
    AppFixture f;
    const std::string dst = f.dir("dst");
    const std::string zip = f.root + "/t.zip";
    writeArchive(zip, Kind::Zip,
                                 {file("docs/inside.txt", "packed"), file("docs/two.txt", "2")});
    // Saved tabs may show an archive's inside; launch arguments are folders only.
    Settings::set(QStringLiteral("LeftTabs"), QStringList{QString::fromStdString(zip + "/docs")});
    Settings::set(QStringLiteral("RightTabs"), QStringList{QString::fromStdString(dst)});
    MainController& c = f.start({});
    FilePane* left = c.tabSets()[0]->current();
    c.setActive(left);
    selectNames(left, {"inside.txt"});
    QTest::keyClick(left->table(), Qt::Key_F5);
    ASSERT_TRUE(waitForEvents([&] { return !c.transferQueue()->jobs().empty(); }, 10000));
    const TransferJobPtr job = c.transferQueue()->jobs()[0];
    ASSERT_TRUE(waitForEvents([&] { return job->isFinished(); }, 10000));
    c.queuePanel()->refresh();
    EXPECT_EQ(c.queuePanel()->model()->text(0, QueueModel::src), QString::fromStdString(zip + "/docs/inside.txt"));

    selectNames(left, {"inside.txt", "two.txt"});
    QTest::keyClick(left->table(), Qt::Key_F5);
    ASSERT_TRUE(waitForEvents([&] { return c.transferQueue()->jobs().size() == 2; }, 10000));
    c.queuePanel()->refresh();
    EXPECT_EQ(c.queuePanel()->model()->text(1, QueueModel::src),
              QString::fromStdString("2 éléments de " + zip + "/docs"));
}
