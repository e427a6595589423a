/*
 * Drives the window that compares two folders, from the list of differences to the copy jobs its
 * two buttons send. The fixture makes the roots L and R; open() records the jobs instead of
 * running them, while openOn() passes them to a real TransferQueue so that files are copied.
 * Comparing and syncing finish in the background, so tests run the event loop until the status,
 * the jobs or the beeps show the result. Several tests replace a file, a folder or a root between
 * two steps and check that nothing outside the compared trees is read or written.
 */
#include "OneLineNames.h"
#include "ToolWindows.h"
#include "platform/Background.h"
#include "support/DeepTree.h"
#include "support/Fixtures.h"
#include "support/ScopedServices.h"
#include "platform/DesktopServices.h"
#include "support/EventWait.h"
#include "support/TestLanguage.h"
#include "tools/CompareTool.h"
#include "tools/FolderCompare.h"
#include "tools/UI.h"
#include "tools/SimpleTable.h"
#include "tools/ToolLabel.h"
#include "tools/ToolWindow.h"
#include "transfer/TransferQueue.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <climits>
#include <sys/stat.h>

namespace {

// A file that cannot be opened reads as an empty text, so tests compare with content that is not
// empty.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One recorded call of the window's enqueue function. The comparison covers the anchors too, so a
// job with the right paths but the wrong root identities is not equal.
struct Job {
    JobKind kind;
    std::vector<std::string> sources;
    std::string destination;
    TransferAnchors anchors;
    bool operator==(const Job&) const = default;
};

class CompareToolTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    RecordedDesktop desktop;
    std::vector<Job> jobs;

    // Both roots have to exist before the window is asked for, because a side that is not a folder
    // is refused.
    void SetUp() override
    {
        std::filesystem::create_directories(left());
        std::filesystem::create_directories(right());
    }
    void TearDown() override { closeToolWindows(); }
    std::string left() const { return dir.path().toStdString() + "/L"; }
    std::string right() const { return dir.path().toStdString() + "/R"; }
    // Takes the date as an offset from one fixed moment, so 0 on one side and 100 on the other
    // make the second file newer by 100 seconds. Equal offsets with equal sizes pass as identical
    // until contents are compared. Missing parent folders are made on the way.
    void file(const std::string& root, const std::string& rel, const std::string& bytes, int64_t seconds)
    {
        const std::string path = writeBelow(root, rel, bytes);
        timespec times[2] = {{1'700'000'000 + seconds, 0}, {1'700'000'000 + seconds, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    CompareTool* open(CompareTool::Enqueue enqueue = {})
    {
        // The default records each job and returns no job object, so there is nothing whose end
        // the window could follow and its rows stay as they were.
        if (!enqueue)
            enqueue = [this](JobKind kind, std::vector<std::string> sources, std::string destination,
                             TransferAnchors anchors) -> TransferJobPtr {
                jobs.push_back({kind, std::move(sources), std::move(destination), std::move(anchors)});
                return nullptr;
            };
        const size_t before = ToolWindow::open().size();
        CompareTool::show(left(), right(), std::move(enqueue));
        if (!waitForEvents([&] { return ToolWindow::open().size() > before; }, 5000))
            return nullptr;
        CompareTool* tool = ToolWindow::open().back()->kept<CompareTool>();
        // "Compar" begins both the English and the French text shown during a run, so one test
        // serves both languages. The result of the wait is not looked at: after ten seconds the
        // tool is returned as it is.
        waitForEvents([tool] { return !tool->status->fullText().startsWith(QStringLiteral("Compar")); }, 10000);
        return tool;
    }

    // The window with its syncs sent to `queue`, as the application sends them.
    CompareTool* openOn(TransferQueue& queue)
    {
        return open([&queue](JobKind kind, std::vector<std::string> sources, std::string destination,
                             TransferAnchors anchors) {
            return queue.enqueue(kind, std::move(sources), std::move(destination), std::move(anchors));
        });
    }

    // Waits until `count` jobs are in `queue` and have all ended.
    static bool jobsFinished(const TransferQueue& queue, size_t count, int ms)
    {
        return waitForEvents(
            [&] {
                const auto all = queue.jobs();
                // The count has to come first: all_of is true for an empty list, so without it the
                // wait would end before the window had sent anything.
                return all.size() == count
                       && std::all_of(all.begin(), all.end(), [](const TransferJobPtr& j) { return j->isFinished(); });
            },
            ms);
    }
    // The anchors of a sync from `from` to `to`, with the identities of the two
    // folders as they stand now.
    static TransferAnchors anchors(const std::string& from, const std::string& to)
    {
        // Zeroed, so a missing folder gives the identity 0, 0. The call follows links and reads
        // the present state, so it has to be made while the compared folders still stand at these
        // paths.
        struct stat a {}, b {};
        ::stat(from.c_str(), &a);
        ::stat(to.c_str(), &b);
        return {from, to, uint64_t(a.st_dev), uint64_t(a.st_ino), uint64_t(b.st_dev), uint64_t(b.st_ino)};
    }
    // The rectangle of a row is relative to the viewport, so the click goes there and not to the
    // table. With the Control key a row is added to the selection instead of replacing it.
    void clickRow(CompareTool* tool, int row, Qt::KeyboardModifiers modifiers = {})
    {
        QTableView* view = tool->list->view();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers,
                          view->visualRect(view->model()->index(row, 0)).center());
    }
    // Waits for the total number of recorded jobs, not for new ones, so a test that presses twice
    // clears jobs in between.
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
            // The inner scope ends the English setting before the French one starts, so the two
            // never overlap.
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
    // "x" is on both sides but "y" is only on the left, so the whole of "y" is one row, "x/y/",
    // and the file inside is not listed.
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
    // Four items point to the right, and a.txt and z.txt share the root as destination, which
    // makes three jobs. b.txt is newer on the right and is left out.
    ASSERT_TRUE(press(tool->copyRightButton, 3));
    // Every job carries the identities of the two roots, also when its destination is a folder
    // below them.
    const TransferAnchors roots = anchors(left(), right());
    const std::vector<Job> toRight = {
        {JobKind::copy, {left() + "/a.txt", left() + "/z.txt"}, right(), roots},
        {JobKind::copy, {left() + "/sub/c.txt"}, right() + "/sub", roots},
        {JobKind::copy, {left() + "/x/y"}, right() + "/x", roots},
    };
    EXPECT_EQ(jobs, toRight);
    EXPECT_TRUE(std::filesystem::is_directory(right() + "/x"));
    EXPECT_EQ(tool->status->fullText(), QStringLiteral("4 items sent to the queue"));
    EXPECT_EQ(tool->list->rows(), rows); // nothing compared again

    jobs.clear();
    ASSERT_TRUE(press(tool->copyLeftButton, 1));
    // In the other direction the anchors are swapped as well: the first pair names the source
    // root, which is now the right one.
    EXPECT_EQ(jobs, (std::vector<Job>{{JobKind::copy, {right() + "/b.txt"}, left(), anchors(right(), left())}}));
    EXPECT_EQ(tool->status->fullText(), QStringLiteral("1 item sent to the queue"));
}

TEST_F(CompareToolTest, NamesShowOnOneLineAndKeepTheirBytes)
{
    // Files on the left only, in a folder on both sides whose own name breaks a
    // line and turns round.
    ScopedLanguage english(true);
    const std::string folder = "in\u202Ethere\n";
    // Were the folder missing on the right, it would be a single row and the names inside would
    // not be shown.
    std::filesystem::create_directories(right() + "/" + folder);
    std::vector<std::string> sources;
    for (const OneLineName& name : oneLineNames()) {
        file(left(), folder + "/" + name.bytes, "x", 0);
        sources.push_back(left() + "/" + folder + "/" + name.bytes);
    }
    CompareTool* tool = open();
    ASSERT_TRUE(tool);
    ASSERT_EQ(tool->items.size(), oneLineNames().size());
    ASSERT_EQ(tool->list->rows().size(), tool->items.size());
    for (const OneLineName& name : oneLineNames()) {
        // The test looks the item up by its path, as the list need not follow the order in which
        // the names were made. Row and item share the same index, which the next check relies on.
        const auto at = std::find_if(tool->items.begin(), tool->items.end(),
                                     [&](const DiffItem& item) { return item.rel == folder + "/" + name.bytes; });
        ASSERT_NE(at, tool->items.end()) << name.bytes;
        EXPECT_EQ(tool->list->rows()[size_t(at - tool->items.begin())],
                  (QStringList{QStringLiteral("in\uFFFDthere\u240A/") + name.shown, QStringLiteral("left only")}));
    }
    // What is sent to the queue is the names' own bytes.
    ASSERT_TRUE(press(tool->copyRightButton, 1));
    ASSERT_EQ(jobs[0].destination, right() + "/" + folder);
    // Only the set of sources matters here, so both lists are sorted before they are compared.
    std::sort(sources.begin(), sources.end());
    std::sort(jobs[0].sources.begin(), jobs[0].sources.end());
    EXPECT_EQ(jobs[0].sources, sources);
}

TEST_F(CompareToolTest, SelectedRowsOnlyAndBeeps)
{
    ScopedLanguage french(false);
    file(left(), "a.txt", "a", 0);
    // One second later does not count as newer here. As the sizes are 1 and 2 bytes, the row says
    // different content and gives no direction.
    file(right(), "a.txt", "ab", 1);     // different content
    file(left(), "b.txt", "b", 0);       // left only
    file(left(), "c", "c", 0);
    std::filesystem::create_directories(right() + "/c"); // conflict
    CompareTool* tool = open();
    ASSERT_TRUE(tool);
    ASSERT_EQ(tool->list->rows().size(), 3u);
    EXPECT_EQ(tool->status->fullText(), QStringLiteral("3 différences"));

    // Neither selected row has a side to copy from, so each button beeps once and sends nothing,
    // although b.txt could be copied: a selection limits the sync to its rows.
    clickRow(tool, 0);
    clickRow(tool, 2, Qt::ControlModifier); // "different content" and the conflict
    QTest::mouseClick(tool->copyRightButton, Qt::LeftButton);
    QTest::mouseClick(tool->copyLeftButton, Qt::LeftButton);
    EXPECT_EQ(desktop->beeps, 2);
    // The two rows without a direction stay selected, and they do not stop the one that has one.
    clickRow(tool, 1, Qt::ControlModifier);
    ASSERT_TRUE(press(tool->copyRightButton, 1));
    EXPECT_EQ(jobs, (std::vector<Job>{{JobKind::copy, {left() + "/b.txt"}, right(), anchors(left(), right())}}));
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
    // Four sides that are not folders with an absolute path: a name such as "::home", a file, a
    // path below a file and a relative path. Each pair has one good side, so the refusal is due to
    // the other.
    for (const auto& [l, r] : std::vector<std::pair<std::string, std::string>>{
             {"::home", right()}, {left(), left() + "/same"}, {left() + "/same/inner", right()}, {left(), "rel"}}) {
        const int before = desktop->beeps;
        CompareTool::show(l, r, {});
        // Exactly one beep for each refused pair. The count is taken afresh each time, since the
        // two buttons above have already added theirs.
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
    // The beep alone does not prove that no job follows. Emptying the pool and running events for
    // another 30 ms gives a late one the time to be recorded.
    Background::pool()->waitForDone(5000);
    waitForEvents([] { return false; }, 30);
    EXPECT_TRUE(jobs.empty());
    // A missing root is not made again, unlike a missing folder below a root that still stands.
    EXPECT_FALSE(std::filesystem::exists(right()));
}

TEST_F(CompareToolTest, TheContentBoxRunsAgainAndOnlyTheLatestRunShows)
{
    ScopedLanguage english(true);
    // Same size and same date, with only the last byte different, so the first run sees no
    // difference and the run by content sees one.
    file(left(), "f", "abc", 0);
    file(right(), "f", "abd", 0);
    CompareTool* tool = open();
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->status->fullText(), QStringLiteral("Folders are identical."));
    // A copy, because each run takes a new token and the check below is about the first one.
    CancelTokenPtr first = tool->token;
    // The click goes near the left edge, onto the box with its text. The middle of a wide widget
    // may lie beside them and would not tick it.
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
    ScopedLanguage english(true);
    file(left(), "docs/new.txt", "fresh", 0);
    std::filesystem::create_directories(right() + "/docs");
    TransferQueue queue;
    CompareTool* tool = openOn(queue);
    ASSERT_TRUE(tool);
    QTest::mouseClick(tool->copyRightButton, Qt::LeftButton);
    // The window sends its job only after a check in the background, so the queue is still empty
    // right after the click.
    ASSERT_TRUE(jobsFinished(queue, 1, 10000));
    EXPECT_EQ(queue.jobs()[0]->state.load(), JobState::done);
    std::ifstream copied(right() + "/docs/new.txt");
    std::string text;
    copied >> text;
    EXPECT_EQ(text, "fresh");
    EXPECT_TRUE(std::filesystem::exists(left() + "/docs/new.txt")); // nothing moved or deleted
    // Once the job has ended the window compares again: the copied file is no
    // longer a difference.
    EXPECT_TRUE(waitForEvents([&] { return tool->list->rows().empty(); }, 10000));
    EXPECT_EQ(tool->status->fullText(), QStringLiteral("Folders are identical."));
}

TEST_F(CompareToolTest, TheComparedFoldersAreInTheNormalTextColour)
{
    CompareTool* tool = open();
    ASSERT_TRUE(tool);
    const QColor normal = QApplication::palette().color(QPalette::Active, QPalette::WindowText);
    // Without this guard the test would pass even for grey labels on a theme where the two colours
    // are the same.
    ASSERT_NE(normal, UI::secondaryColor());
    ToolWindow* window = ToolWindow::open().back();
    for (const char* name : {"leftRoot", "rightRoot"}) {
        auto* label = window->findChild<ToolLabel*>(QString::fromLatin1(name));
        ASSERT_TRUE(label) << name;
        EXPECT_EQ(label->color(), normal) << name;
    }
    EXPECT_EQ(tool->status->color(), UI::secondaryColor());
}

TEST_F(CompareToolTest, WhatCouldNotBeReadIsListedAndCounted)
{
    ScopedLanguage english(true);
    file(left(), "f", "abc", 0);
    file(right(), "f", "abc", 0);
    file(left(), "g", "g", 0);
    CompareTool* tool = open();
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->status->fullText(), QStringLiteral("1 difference"));
    // The right "f" is replaced between the walk and the reading of its contents.
    FolderCompare::beforeContentRead = [this](const std::string& rel) {
        const std::string path = right() + "/" + rel;
        writeFile(path + ".new", "abc"); // renamed over: never the inode just freed
        const timespec times[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
        ::utimensat(AT_FDCWD, (path + ".new").c_str(), times, 0);
        ::rename((path + ".new").c_str(), path.c_str());
    };
    QTest::mouseClick(tool->byContent, Qt::LeftButton, {}, QPoint(5, tool->byContent->height() / 2));
    // The outcome is stored and asserted only after the hook is cleared. An assert here would
    // leave the test at once, and the hook, which holds this fixture, would stay set for later
    // tests.
    const bool settled =
        waitForEvents([&] { return tool->status->fullText() != QStringLiteral("Comparing…"); }, 5000);
    FolderCompare::beforeContentRead = nullptr;
    ASSERT_TRUE(settled);
    EXPECT_EQ(tool->list->rows(),
              (std::vector<QStringList>{{"f", "Could not be read: Replaced by another item while it was compared"},
                                        {"g", "left only"}}));
    // The two numbers are counted apart: "g" is a difference, while "f" is only known not to have
    // been compared.
    EXPECT_EQ(tool->status->fullText(), QStringLiteral("1 difference, 1 item could not be compared"));
    // Nothing that could not be read is ever synced.
    clickRow(tool, 0);
    QTest::mouseClick(tool->copyRightButton, Qt::LeftButton);
    QTest::mouseClick(tool->copyLeftButton, Qt::LeftButton);
    // The selected row is the unreadable one, so both buttons refuse, although "g" could be copied
    // to the right.
    EXPECT_EQ(desktop->beeps, 2);
    EXPECT_TRUE(jobs.empty());

    // Only items that could not be read: never "identical".
    ScopedLanguage french(false);
    ::unlink((left() + "/g").c_str());
    FolderCompare::beforeContentRead = [this](const std::string& rel) {
        const std::string path = right() + "/" + rel;
        writeFile(path + ".new", "abc"); // renamed over: never the inode just freed
        const timespec times[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
        ::utimensat(AT_FDCWD, (path + ".new").c_str(), times, 0);
        ::rename((path + ".new").c_str(), path.c_str());
    };
    // The content box is still ticked, so this run reads contents again and calls the hook for
    // "f". With "g" gone it is the only row left.
    tool->run();
    const bool again =
        waitForEvents([&] { return tool->status->fullText() != QStringLiteral("Comparaison…"); }, 5000);
    FolderCompare::beforeContentRead = nullptr;
    ASSERT_TRUE(again);
    EXPECT_EQ(tool->status->fullText(), QStringLiteral("1 élément n'a pas pu être comparé"))
        << tool->list->rows()[0].join(QStringLiteral(" | ")).toStdString();
}

TEST_F(CompareToolTest, PipesSocketsAndDevicesAreNotSentAndSaySo)
{
    ScopedLanguage english(true);
    file(left(), "a.txt", "a", 0);
    // A pipe that nobody writes to: opening it for reading in the ordinary way would block, so it
    // must be left out and not copied.
    ASSERT_EQ(::mkfifo((left() + "/pipe").c_str(), 0600), 0);
    CompareTool* tool = open();
    ASSERT_TRUE(tool);
    ASSERT_EQ(tool->list->rows().size(), 2u);
    ASSERT_TRUE(press(tool->copyRightButton, 1));
    EXPECT_EQ(jobs, (std::vector<Job>{{JobKind::copy, {left() + "/a.txt"}, right(), anchors(left(), right())}}));
    // The reason is added to the row's own label, so the kind of difference stays readable after
    // the sync.
    EXPECT_EQ(tool->list->rows()[1],
              (QStringList{"pipe", "left only — not copied: not a regular file (pipe, socket or device)"}));
    // Both numbers refer to this one press: a.txt was sent and the pipe was not.
    EXPECT_EQ(tool->status->fullText(), QStringLiteral("1 item sent to the queue, 1 not copied"));
}

TEST_F(CompareToolTest, ASyncNeverFollowsAFolderSwappedForALinkAfterTheComparison)
{
    ScopedLanguage english(true);
    // Destination side: "sub" on the right becomes a link to an outside folder.
    // Source side: "in" on the left becomes a link to a private folder.
    file(left(), "sub/a", "new", 100);
    file(right(), "sub/a", "old", 0);
    file(left(), "in/b", "mine", 0);
    std::filesystem::create_directories(right() + "/in");
    const std::string outside = dir.path().toStdString() + "/outside";
    const std::string secret = dir.path().toStdString() + "/private";
    std::filesystem::create_directories(outside);
    // The private folder holds a file named "b" like the one compared, so a job that followed the
    // link would find something to copy.
    file(dir.path().toStdString(), "private/b", "private data", 0);
    TransferQueue queue;
    CompareTool* tool = openOn(queue);
    ASSERT_TRUE(tool);
    ASSERT_EQ(tool->list->rows(), (std::vector<QStringList>{{"in/b", "left only"}, {"sub/a", "newer on the left"}}));
    // The old folder is renamed and not deleted, so that the path is free for the link. The roots
    // themselves are unchanged, so the window's check lets the sync through and the jobs have to
    // notice the swap.
    ASSERT_EQ(::rename((right() + "/sub").c_str(), (right() + "/sub.away").c_str()), 0);
    ASSERT_EQ(::symlink(outside.c_str(), (right() + "/sub").c_str()), 0);
    ASSERT_EQ(::rename((left() + "/in").c_str(), (left() + "/in.away").c_str()), 0);
    ASSERT_EQ(::symlink(secret.c_str(), (left() + "/in").c_str()), 0);

    QTest::mouseClick(tool->copyRightButton, Qt::LeftButton);
    // The items lie in two destination folders, so there are two jobs: one meets the link at its
    // source, the other at its destination.
    ASSERT_TRUE(jobsFinished(queue, 2, 10000));
    for (const TransferJobPtr& job : queue.jobs()) {
        EXPECT_EQ(job->state.load(), JobState::doneWithErrors) << job->destDir;
        ASSERT_EQ(job->errors().size(), 1) << job->destDir;
        EXPECT_TRUE(job->errors()[0].contains(QStringLiteral("replaced by a link"))) << job->errors()[0].toStdString();
    }
    EXPECT_TRUE(std::filesystem::is_empty(outside)) << "nothing written through the right link";
    EXPECT_FALSE(std::filesystem::exists(right() + "/in/b")) << "nothing read through the left link";
    // The queue is a local of the test and is stopped before it goes out of scope.
    queue.stop();
}

// A root renamed away and replaced after the comparison (by a link, or by
// another real folder holding a newer file of the same name) is not what was
// compared: the sync is refused, said in the status line, and nothing is copied
// into or out of the tree that stands there now.
TEST_F(CompareToolTest, ARootReplacedAfterTheComparisonIsRefused)
{
    ScopedLanguage english(true);
    enum class Swap { destinationByLink, destinationByFolder, sourceByFolder };
    for (const Swap swap : {Swap::destinationByLink, Swap::destinationByFolder, Swap::sourceByFolder}) {
        SCOPED_TRACE(int(swap));
        // Each round starts from an empty temporary folder, since the one before left renamed
        // roots and links behind. The fixture made the roots only once, so they are made again
        // here.
        std::filesystem::remove_all(dir.path().toStdString());
        std::filesystem::create_directories(left());
        std::filesystem::create_directories(right());
        file(left(), "f", "new", 100);
        file(right(), "f", "old", 0);
        const std::string outside = dir.path().toStdString() + "/outside";
        file(outside, "f", "someone's newer file", 200);
        TransferQueue queue;
        // Every conflict is answered with replace, so a question about the newer file cannot be
        // what keeps it from being overwritten.
        queue.resolveConflict = [](const TransferJobPtr&, ConflictInfo&) { return ConflictChoice::replace; };
        CompareTool* tool = openOn(queue);
        ASSERT_TRUE(tool);
        ASSERT_EQ(tool->list->rows(), (std::vector<QStringList>{{"f", "newer on the left"}}));
        // left() and right() build a new string at each call; binding it to a const reference
        // keeps that string alive for the whole round.
        const std::string& swapped = swap == Swap::sourceByFolder ? left() : right();
        // The compared folder lives on under another name, so the one that takes its path is
        // certain to have a different identity.
        ASSERT_EQ(::rename(swapped.c_str(), (swapped + ".away").c_str()), 0);
        if (swap == Swap::destinationByLink)
            ASSERT_EQ(::symlink(outside.c_str(), right().c_str()), 0);
        else
            file(swapped, "f", swap == Swap::sourceByFolder ? "never compared" : "another newer file", 200);

        QTest::mouseClick(tool->copyRightButton, Qt::LeftButton);
        ASSERT_TRUE(waitForEvents([&] { return tool->status->fullText().contains(QStringLiteral("no longer")); },
                                  5000));
        // The message names the root that changed, whichever side it is on, and replaces the usual
        // count of items sent.
        EXPECT_EQ(tool->status->fullText(), QString::fromStdString(swapped)
                                                + QStringLiteral(" is no longer the folder compared: nothing was "
                                                                 "copied. Compare again."));
        EXPECT_EQ(desktop->beeps, 1);
        EXPECT_TRUE(queue.jobs().empty());
        queue.stop();
        EXPECT_EQ(readAll(outside + "/f"), "someone's newer file");
        // When the destination is a link, this path leads to the outside file. When the source was
        // swapped, the right folder is the one compared and keeps its old content.
        EXPECT_EQ(readAll(right() + "/f"), swap == Swap::destinationByLink ? "someone's newer file"
                                           : swap == Swap::destinationByFolder ? "another newer file"
                                                                               : "old");
        // The window closes before the round's queue goes, because its enqueue function refers to
        // that queue. The beep counter lives as long as the test and is set back by hand, so that
        // each round expects one.
        closeToolWindows();
        desktop->beeps = 0;
    }
}

// A root replaced after the window's check but before the job reaches it: the
// job refuses it, as it refuses a folder below it swapped for a link.
TEST_F(CompareToolTest, ADestinationRootReplacedBeforeTheJobRunsIsRefusedByTheJob)
{
    ScopedLanguage english(true);
    file(left(), "f", "new", 100);
    file(right(), "f", "old", 0);
    const std::string outside = dir.path().toStdString() + "/outside";
    file(outside, "f", "someone's newer file", 200);
    TransferQueue queue;
    queue.resolveConflict = [](const TransferJobPtr&, ConflictInfo&) { return ConflictChoice::replace; };
    // The window calls this function after it has checked the roots, which makes it the place to
    // swap the right one. The job then carries the identity of the compared folder while its path
    // leads elsewhere.
    CompareTool* tool = open([&](JobKind kind, std::vector<std::string> sources, std::string destination,
                                 TransferAnchors anchors) {
        // Between the window's check and the job: the right root is swapped.
        ::rename(right().c_str(), (right() + ".away").c_str());
        ::symlink(outside.c_str(), right().c_str());
        return queue.enqueue(kind, std::move(sources), std::move(destination), std::move(anchors));
    });
    ASSERT_TRUE(tool);
    QTest::mouseClick(tool->copyRightButton, Qt::LeftButton);
    ASSERT_TRUE(jobsFinished(queue, 1, 10000));
    const TransferJobPtr job = queue.jobs()[0];
    // The job does end, but with an error instead of a copy. Both the outside file and the
    // compared one, now under its new name, keep their contents.
    EXPECT_EQ(job->state.load(), JobState::doneWithErrors);
    ASSERT_EQ(job->errors().size(), 1);
    EXPECT_TRUE(job->errors()[0].contains(QStringLiteral("replaced by a link"))) << job->errors()[0].toStdString();
    EXPECT_EQ(readAll(outside + "/f"), "someone's newer file");
    EXPECT_EQ(readAll(right() + ".away/f"), "old");
    queue.stop();
}

// A difference whose path is longer than the system takes in one call syncs
// like any other: the job reaches it from the roots one name at a time.
TEST_F(CompareToolTest, ADifferenceDeeperThanPathMaxSyncs)
{
    ScopedLanguage english(true);
    // Each level adds a slash and a one-letter name, so 2100 levels make about 4200 characters,
    // more than the 4096 of PATH_MAX on Linux.
    constexpr int levels = 2100;
    makeDeepTree(left(), levels, "same");
    makeDeepTree(right(), levels, "same");
    // Goes down one name at a time, since no single call would take the whole path. Each parent is
    // closed as soon as its child is open, so one descriptor is in use after each step. The result
    // is -1 when a level is missing; otherwise the caller closes it.
    const auto openDeepest = [](const std::string& root) {
        int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int i = 0; i < levels && fd >= 0; ++i) {
            const int child = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = child;
        }
        return fd;
    };
    {
        const int deepest = openDeepest(left());
        ASSERT_GE(deepest, 0);
        const int extra = ::openat(deepest, "extra", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_EQ(::write(extra, "deep data", 9), 9);
        ::close(extra);
        ::close(deepest);
    }
    const std::string rel = deepPath(levels) + "/extra";
    // Guards the point of the test: with a shorter path it would pass without the step by step
    // walk being needed.
    ASSERT_GT(left().size() + rel.size(), size_t(PATH_MAX));
    TransferQueue queue;
    CompareTool* tool = openOn(queue);
    ASSERT_TRUE(tool);
    ASSERT_EQ(tool->items.size(), 1u);
    EXPECT_EQ(tool->items[0].rel, rel);
    QTest::mouseClick(tool->copyRightButton, Qt::LeftButton);
    ASSERT_TRUE(jobsFinished(queue, 1, 20000));
    EXPECT_EQ(queue.jobs()[0]->state.load(), JobState::done) << queue.jobs()[0]->errors().join(QStringLiteral("\n")).toStdString();
    const int deepest = openDeepest(right());
    ASSERT_GE(deepest, 0);
    // The zeros behind the 9 bytes read end the text, which the string comparison below depends
    // on.
    char bytes[32] = {};
    // The file's descriptor stays valid after its folder's is closed, so the folder can be let go
    // before the result is checked.
    const int copied = ::openat(deepest, "extra", O_RDONLY | O_CLOEXEC);
    ::close(deepest);
    ASSERT_GE(copied, 0);
    EXPECT_EQ(::read(copied, bytes, sizeof bytes), 9);
    ::close(copied);
    EXPECT_STREQ(bytes, "deep data");
    queue.stop();
}

} // namespace
