#include "ToolWindows.h"
#include "support/Fixtures.h"
#include "support/ScopedServices.h"
#include "platform/DesktopServices.h"
#include "support/EventWait.h"
#include "support/TestLanguage.h"
#include "tools/CompareTool.h"
#include "tools/SimpleTable.h"
#include "tools/ToolLabel.h"
#include "tools/ToolWindow.h"
#include "transfer/TransferQueue.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

struct Job {
    JobKind kind;
    std::vector<std::string> sources;
    std::string destination;
    bool operator==(const Job&) const = default;
};

class CompareToolTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    RecordedDesktop desktop;
    std::vector<Job> jobs;

    void SetUp() override
    {
        std::filesystem::create_directories(left());
        std::filesystem::create_directories(right());
    }
    void TearDown() override { closeToolWindows(); }
    std::string left() const { return dir.path().toStdString() + "/L"; }
    std::string right() const { return dir.path().toStdString() + "/R"; }
    void file(const std::string& root, const std::string& rel, const std::string& bytes, int64_t seconds)
    {
        const std::string path = writeBelow(root, rel, bytes);
        timespec times[2] = {{1'700'000'000 + seconds, 0}, {1'700'000'000 + seconds, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    CompareTool* open(CompareTool::Enqueue enqueue = {})
    {
        if (!enqueue)
            enqueue = [this](JobKind kind, std::vector<std::string> sources, std::string destination) {
                jobs.push_back({kind, std::move(sources), std::move(destination)});
            };
        const size_t before = ToolWindow::open().size();
        CompareTool::show(left(), right(), std::move(enqueue));
        if (!waitForEvents([&] { return ToolWindow::open().size() > before; }, 5000))
            return nullptr;
        CompareTool* tool = ToolWindow::open().back()->kept<CompareTool>();
        waitForEvents([tool] { return !tool->status->fullText().startsWith(QStringLiteral("Compar")); }, 10000);
        return tool;
    }
    void clickRow(CompareTool* tool, int row, Qt::KeyboardModifiers modifiers = {})
    {
        QTableView* view = tool->list->view();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers,
                          view->visualRect(view->model()->index(row, 0)).center());
    }
    bool press(QPushButton* button, size_t jobsExpected)
    {
        QTest::mouseClick(button, Qt::LeftButton);
        return waitForEvents([&] { return jobs.size() == jobsExpected; }, 5000);
    }
};

TEST(CompareToolLabels, KindsInBothLanguages)
{
    using K = DiffItem::Kind;
    const std::vector<std::tuple<K, const char*, const char*>> cases = {
        {K::onlyLeft, "left only", "seulement à gauche"},
        {K::onlyRight, "right only", "seulement à droite"},
        {K::newerLeft, "newer on the left", "plus récent à gauche"},
        {K::newerRight, "newer on the right", "plus récent à droite"},
        {K::differ, "different content", "contenu différent"},
        {K::conflict, "file on one side, folder on the other", "fichier d'un côté, dossier de l'autre"},
    };
    for (const auto& [kind, en, fr] : cases) {
        {
            ScopedLanguage english(true);
            EXPECT_EQ(CompareTool::kindLabel(kind), QString::fromUtf8(en));
        }
        ScopedLanguage french(false);
        EXPECT_EQ(CompareTool::kindLabel(kind), QString::fromUtf8(fr));
    }
}

TEST_F(CompareToolTest, SyncsEachSideInJobsPerDestinationFolder)
{
    ScopedLanguage english(true);
    file(left(), "a.txt", "a", 0);
    file(left(), "b.txt", "b", 0);
    file(right(), "b.txt", "b", 100);
    file(left(), "sub/c.txt", "c", 100);
    file(right(), "sub/c.txt", "c", 0);
    file(left(), "z.txt", "z", 0);
    file(left(), "x/y/deep", "d", 0);
    std::filesystem::create_directories(right() + "/x");
    CompareTool* tool = open();
    ASSERT_TRUE(tool);
    const std::vector<QStringList> rows = {{"a.txt", "left only"},
                                           {"b.txt", "newer on the right"},
                                           {"sub/c.txt", "newer on the left"},
                                           {"x/y/", "left only"},
                                           {"z.txt", "left only"}};
    EXPECT_EQ(tool->list->rows(), rows);
    EXPECT_EQ(tool->status->fullText(), QStringLiteral("5 differences"));

    // The right side's "x" went meanwhile: syncing makes it again.
    std::filesystem::remove_all(right() + "/x");
    ASSERT_TRUE(press(tool->copyRightButton, 3));
    const std::vector<Job> toRight = {
        {JobKind::copy, {left() + "/a.txt", left() + "/z.txt"}, right()},
        {JobKind::copy, {left() + "/sub/c.txt"}, right() + "/sub"},
        {JobKind::copy, {left() + "/x/y"}, right() + "/x"},
    };
    EXPECT_EQ(jobs, toRight);
    EXPECT_TRUE(std::filesystem::is_directory(right() + "/x"));
    EXPECT_EQ(tool->status->fullText(), QStringLiteral("4 items sent to the queue"));
    EXPECT_EQ(tool->list->rows(), rows); // nothing compared again

    jobs.clear();
    ASSERT_TRUE(press(tool->copyLeftButton, 1));
    EXPECT_EQ(jobs, (std::vector<Job>{{JobKind::copy, {right() + "/b.txt"}, left()}}));
    EXPECT_EQ(tool->status->fullText(), QStringLiteral("1 item sent to the queue"));
}

TEST_F(CompareToolTest, SelectedRowsOnlyAndBeeps)
{
    ScopedLanguage french(false);
    file(left(), "a.txt", "a", 0);
    file(right(), "a.txt", "ab", 1);     // different content
    file(left(), "b.txt", "b", 0);       // left only
    file(left(), "c", "c", 0);
    std::filesystem::create_directories(right() + "/c"); // conflict
    CompareTool* tool = open();
    ASSERT_TRUE(tool);
    ASSERT_EQ(tool->list->rows().size(), 3u);
    EXPECT_EQ(tool->status->fullText(), QStringLiteral("3 différences"));

    clickRow(tool, 0);
    clickRow(tool, 2, Qt::ControlModifier); // "different content" and the conflict
    QTest::mouseClick(tool->copyRightButton, Qt::LeftButton);
    QTest::mouseClick(tool->copyLeftButton, Qt::LeftButton);
    EXPECT_EQ(desktop->beeps, 2);
    clickRow(tool, 1, Qt::ControlModifier);
    ASSERT_TRUE(press(tool->copyRightButton, 1));
    EXPECT_EQ(jobs, (std::vector<Job>{{JobKind::copy, {left() + "/b.txt"}, right()}}));
    EXPECT_EQ(tool->status->fullText(), QStringLiteral("1 élément envoyé à la file"));
}

TEST_F(CompareToolTest, IdenticalTreesAndRefusedSides)
{
    ScopedLanguage english(true);
    file(left(), "same", "s", 0);
    file(right(), "same", "s", 0);
    CompareTool* tool = open();
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->status->fullText(), QStringLiteral("Folders are identical."));
    EXPECT_TRUE(tool->list->rows().empty());
    QTest::mouseClick(tool->copyRightButton, Qt::LeftButton);
    QTest::mouseClick(tool->copyLeftButton, Qt::LeftButton);
    EXPECT_EQ(desktop->beeps, 2);

    const size_t windows = ToolWindow::open().size();
    for (const auto& [l, r] : std::vector<std::pair<std::string, std::string>>{
             {"::home", right()}, {left(), left() + "/same"}, {left() + "/same/inner", right()}, {left(), "rel"}}) {
        const int before = desktop->beeps;
        CompareTool::show(l, r, {});
        ASSERT_TRUE(waitForEvents([&] { return desktop->beeps == before + 1; }, 5000)) << l << " " << r;
    }
    EXPECT_EQ(ToolWindow::open().size(), windows);
}

TEST_F(CompareToolTest, ADestinationRootThatWentIsRefused)
{
    file(left(), "a", "a", 0);
    CompareTool* tool = open();
    ASSERT_TRUE(tool);
    std::filesystem::remove_all(right());
    QTest::mouseClick(tool->copyRightButton, Qt::LeftButton);
    ASSERT_TRUE(waitForEvents([&] { return desktop->beeps == 1; }, 5000));
    QThreadPool::globalInstance()->waitForDone(5000);
    waitForEvents([] { return false; }, 30);
    EXPECT_TRUE(jobs.empty());
    EXPECT_FALSE(std::filesystem::exists(right()));
}

TEST_F(CompareToolTest, TheContentBoxRunsAgainAndOnlyTheLatestRunShows)
{
    ScopedLanguage english(true);
    file(left(), "f", "abc", 0);
    file(right(), "f", "abd", 0);
    CompareTool* tool = open();
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->status->fullText(), QStringLiteral("Folders are identical."));
    CancelTokenPtr first = tool->token;
    QTest::mouseClick(tool->byContent, Qt::LeftButton, {}, QPoint(5, tool->byContent->height() / 2));
    EXPECT_TRUE(first->isCancelled());
    EXPECT_EQ(tool->status->fullText(), QStringLiteral("Comparing…"));
    ASSERT_TRUE(waitForEvents([&] { return tool->status->fullText() == QStringLiteral("1 difference"); }, 5000));
    EXPECT_EQ(tool->list->rows(), (std::vector<QStringList>{{"f", "different content"}}));

    // Closing mid-run: the token is set and nothing more is shown.
    tool->run();
    CancelTokenPtr last = tool->token;
    ToolWindow::open().back()->close();
    EXPECT_TRUE(last->isCancelled());
}

TEST_F(CompareToolTest, SyncGoesThroughTheTransferQueue)
{
    file(left(), "docs/new.txt", "fresh", 0);
    std::filesystem::create_directories(right() + "/docs");
    TransferQueue queue;
    CompareTool* tool = open([&queue](JobKind kind, std::vector<std::string> sources, std::string destination) {
        queue.enqueue(kind, std::move(sources), std::move(destination));
    });
    ASSERT_TRUE(tool);
    QTest::mouseClick(tool->copyRightButton, Qt::LeftButton);
    ASSERT_TRUE(waitForEvents(
        [&] {
            const auto all = queue.jobs();
            return all.size() == 1 && all[0]->isFinished();
        },
        10000));
    EXPECT_EQ(queue.jobs()[0]->state.load(), JobState::done);
    std::ifstream copied(right() + "/docs/new.txt");
    std::string text;
    copied >> text;
    EXPECT_EQ(text, "fresh");
    EXPECT_TRUE(std::filesystem::exists(left() + "/docs/new.txt")); // nothing moved or deleted
}

} // namespace
