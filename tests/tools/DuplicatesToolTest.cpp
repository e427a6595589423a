/*
 * Drives the duplicates window as a user would, with mouse clicks on its rows and its trash
 * button, against real files and a real trash in a scratch folder. A test builds a tree, opens the
 * tool and waits for the final status text, then scripts an answer for the dialog before it clicks
 * the button. Results arrive through the event loop, so tests wait for a change in the rows or the
 * status before they look at the disk. `paths` runs parallel to the table rows: an entry is empty
 * for a group's heading row and becomes empty once its file is trashed.
 */
#include "OneLineNames.h"
#include "ToolWindows.h"
#include "support/Fixtures.h"
#include "support/ScopedServices.h"
#include "support/ScopedState.h"
#include "core/Fmt.h"
#include "platform/Background.h"
#include "platform/DesktopServices.h"
#include "platform/DialogService.h"
#include "platform/Trash.h"
#include "support/EventWait.h"
#include "support/TestLanguage.h"
#include "tools/DuplicatesTool.h"
#include "tools/SimpleTable.h"
#include "tools/ToolLabel.h"
#include "tools/ToolWindow.h"
#include "tools/UI.h"

#include <algorithm>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>

namespace {

class DuplicatesToolTest : public ::testing::Test {
protected:
    // Has to stay the first member, because `data` reads its path when it is initialised.
    QTemporaryDir dir;
    // The trash goes to a scratch data folder on the fixture's own volume.
    ScopedEnv data{"XDG_DATA_HOME", dir.path() + "/data"};
    ScriptedDialogs dialogs;
    std::optional<RecordedDesktop> recording;
    // Filled by the callback that `open` hands to the tool, so it shows what a double click asked
    // to reveal.
    std::vector<std::string> navigated;

    // Beeps are recorded; the trash stays the real one unless a test says so.
    void recordDesktop() { recording.emplace(); }
    void TearDown() override
    {
        // The windows hold a callback that captures this fixture, so they are closed before it
        // goes.
        closeToolWindows();
        recording.reset();
    }
    // A subfolder, so that the trash in "data" beside it is never part of the search.
    std::string root() const { return dir.path().toStdString() + "/tree"; }
    std::string file(const std::string& rel, const std::string& bytes) { return writeBelow(root(), rel, bytes); }
    // Returns the tool of the newest window once its search is over, or null if no window appears
    // within five seconds; callers assert on that. Windows are counted from `before`, so earlier
    // ones may stay open.
    DuplicatesTool* open(std::vector<std::string> roots)
    {
        const size_t before = ToolWindow::open().size();
        DuplicatesTool::show(roots, [this](const std::string& p) { navigated.push_back(p); });
        if (!waitForEvents([&] { return ToolWindow::open().size() > before; }, 5000))
            return nullptr;
        DuplicatesTool* tool = ToolWindow::open().back()->kept<DuplicatesTool>();
        // Progress texts contain a colon ("Scanning: 500") and final ones do not ("No
        // duplicates."), so the first non-empty text without one marks the end. A timeout here is
        // not reported: the tool is returned as it stands and the test's own checks fail.
        waitForEvents([tool] { return !tool->status->fullText().isEmpty() && !tool->status->fullText().contains(':'); },
                      10000);
        return tool;
    }
    // Sends the click to the viewport, which is where an item view takes its mouse events and what
    // `visualRect` measures from. Shift and Control extend the selection as they do for a user.
    void clickRow(DuplicatesTool* tool, int row, Qt::KeyboardModifiers modifiers = {})
    {
        QTableView* view = tool->list->view();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers,
                          view->visualRect(view->model()->index(row, 0)).center());
    }
};

TEST_F(DuplicatesToolTest, GroupsLargestFirstWithTheReclaimableTotal)
{
    for (bool english : {true, false}) {
        ScopedLanguage language(english);
        file("k1", std::string(1000, 'a'));
        file("sub/k2", std::string(1000, 'a'));
        file("k3", std::string(1000, 'a'));
        file("f1", std::string(5000, 'b'));
        file("f2", std::string(5000, 'b'));
        // As large as "f1" and "f2" but with other bytes, so it gets no row.
        file("single", std::string(5000, 'c'));
        DuplicatesTool* tool = open({root()});
        ASSERT_TRUE(tool);
        const auto& rows = tool->list->rows();
        // Each group has a heading row followed by its files: 1 + 2 for the larger size and 1 + 3
        // for the smaller. Headings are therefore rows 0 and 3.
        ASSERT_EQ(rows.size(), 7u);
        EXPECT_EQ(rows[0][0], QStringLiteral("2 × ") + Fmt::size(5000));
        EXPECT_EQ(rows[1], (QStringList{"f1", dir.path() + "/tree", Fmt::size(5000)}));
        EXPECT_EQ(rows[3][0], QStringLiteral("3 × ") + Fmt::size(1000));
        // Files follow the byte order of their full paths, so "sub/k2" comes after "k3".
        EXPECT_EQ(rows[6][0], QStringLiteral("k2"));
        EXPECT_EQ(tool->list->model().bold(), (QSet<int>{0, 3}));
        EXPECT_FALSE(tool->paths[0]);
        EXPECT_EQ(*tool->paths[4], root() + "/k1");
        // One copy of each group is not counted as reclaimable: 1 × 5000 + 2 × 1000 = 7000.
        EXPECT_EQ(tool->status->fullText(), english ? QStringLiteral("2 groups — ") + Fmt::size(7000) + " reclaimable"
                                                    : QStringLiteral("2 groupes — ") + Fmt::size(7000) + " récupérables");
        ToolWindow::open().back()->close();
        std::filesystem::remove_all(root());
    }
}

TEST_F(DuplicatesToolTest, OneGroupNoneAndRefusedRoots)
{
    recordDesktop();
    ScopedLanguage english(true);
    file("a", "same");
    file("b", "same");
    DuplicatesTool* tool = open({root()});
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->status->fullText(), QStringLiteral("1 group — ") + Fmt::size(4) + " reclaimable");
    std::filesystem::remove(root() + "/b");
    tool = open({root()});
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->status->fullText(), QStringLiteral("No duplicates."));
    EXPECT_TRUE(tool->list->rows().empty());

    const size_t windows = ToolWindow::open().size();
    // A file, a path below a file, and an empty list are all refused. In the fourth list the first
    // root is good, so one bad root is enough to refuse the whole list.
    for (const std::vector<std::string>& roots :
         {std::vector<std::string>{"::home"}, {root() + "/a"}, {root() + "/a/inner"}, {root(), "relative"}, {}}) {
        const int before = (*recording)->beeps;
        DuplicatesTool::show(roots, {});
        // Exactly one beep for each refusal, awaited because it may come after `show` has
        // returned.
        ASSERT_TRUE(waitForEvents([&] { return (*recording)->beeps == before + 1; }, 5000));
    }
    EXPECT_EQ(ToolWindow::open().size(), windows);
}

TEST_F(DuplicatesToolTest, NamesShowOnOneLineAndKeepTheirBytes)
{
    // One group of files in a folder whose own name breaks a line and turns round.
    const std::string folder = "in\u202Ethere\n";
    for (const OneLineName& name : oneLineNames())
        file(folder + "/" + name.bytes, "same");
    DuplicatesTool* tool = open({root()});
    ASSERT_TRUE(tool);
    const auto& rows = tool->list->rows();
    // All the files have the same content, so they form one group: a heading and one row per name.
    ASSERT_EQ(rows.size(), oneLineNames().size() + 1);
    for (const OneLineName& name : oneLineNames()) {
        // The row is found by the raw bytes of its path, which shows that only the displayed text
        // is altered and that the path still names the file on disk.
        const auto at = std::find(tool->paths.begin(), tool->paths.end(),
                                  std::optional<std::string>(root() + "/" + folder + "/" + name.bytes));
        ASSERT_NE(at, tool->paths.end()) << name.bytes;
        const QStringList& row = rows[size_t(at - tool->paths.begin())];
        EXPECT_EQ(row[0], name.shown);
        // The direction override appears as U+FFFD and the line feed as the visible symbol U+240A.
        EXPECT_EQ(row[1], dir.path() + QStringLiteral("/tree/in\uFFFDthere\u240A"));
    }
}

TEST_F(DuplicatesToolTest, TrashAsksThenGreysTheRow)
{
    ScopedLanguage english(true);
    const std::string a = file("a", "same");
    const std::string b = file("b", "same");
    DuplicatesTool* tool = open({root()});
    ASSERT_TRUE(tool);
    ASSERT_EQ(tool->list->rows().size(), 3u);

    // Group rows only: no question.
    clickRow(tool, 0);
    QTest::mouseClick(tool->trashButton, Qt::LeftButton);
    EXPECT_TRUE(dialogs->requests.empty());

    // Cancel: nothing changes.
    clickRow(tool, 1);
    // The number is the index of the button pressed: 1 is "Cancel" and 0 is "Trash", in the order
    // of the buttons checked below.
    dialogs->answers.push_back({1, false});
    QTest::mouseClick(tool->trashButton, Qt::LeftButton);
    ASSERT_EQ(dialogs->requests.size(), 1u);
    EXPECT_EQ(dialogs->requests[0].message, QStringLiteral("Move to Trash?"));
    EXPECT_EQ(dialogs->requests[0].details, QStringLiteral("1 file"));
    EXPECT_EQ(dialogs->requests[0].buttons, (QStringList{"Trash", "Cancel"}));
    // Lets any move queued by mistake finish, as otherwise the file could still exist here and
    // vanish later.
    Background::pool()->waitForDone(5000);
    EXPECT_TRUE(std::filesystem::exists(a));

    // Trash: the file goes to the trash and its row turns inert.
    dialogs->answers.push_back({0, false});
    QTest::mouseClick(tool->trashButton, Qt::LeftButton);
    // The emptied path is the sign that the move was done and its result reached the window.
    ASSERT_TRUE(waitForEvents([&] { return !tool->paths[1]; }, 5000));
    EXPECT_FALSE(std::filesystem::exists(a));
    EXPECT_TRUE(std::filesystem::exists(dir.path().toStdString() + "/data/Trash/files/a"));
    EXPECT_EQ(tool->list->rows()[1], (QStringList{"✕ a", dir.path() + "/tree", QString()}));
    EXPECT_EQ(tool->list->model().colors().value(1), UI::secondaryColor());
    EXPECT_EQ(tool->list->rows()[0][0], QStringLiteral("2 × ") + Fmt::size(4)); // group row kept

    // The trashed row: no second question, no reveal.
    QTest::mouseClick(tool->trashButton, Qt::LeftButton);
    // Still the two questions from before, the cancelled one and the accepted one.
    EXPECT_EQ(dialogs->requests.size(), 2u);
    QTableView* view = tool->list->view();
    auto doubleClick = [view](int row) {
        const QPoint at = view->visualRect(view->model()->index(row, 0)).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    };
    doubleClick(1);
    EXPECT_TRUE(navigated.empty());
    // A row that still has its path passes it on in full, unlike the trashed one just above.
    doubleClick(2);
    EXPECT_EQ(navigated, (std::vector<std::string>{b}));
}

TEST_F(DuplicatesToolTest, AFileThatCannotGoKeepsItsRowAndTheOthersGo)
{
    ScopedLanguage french(false);
    file("x/a", "same");
    file("x/b", "same");
    file("x/c", "same");
    file("x/d", "same"); // not selected: the group keeps a copy
    DuplicatesTool* tool = open({root()});
    ASSERT_TRUE(tool);
    ASSERT_EQ(tool->list->rows().size(), 5u);
    // The middle file vanishes before the trash is asked for it.
    std::filesystem::remove(root() + "/x/b");
    clickRow(tool, 1);
    // Shift selects rows 1 to 3, that is "a", "b" and "c".
    clickRow(tool, 3, Qt::ShiftModifier);
    dialogs->answers.push_back({0, false});
    QTest::mouseClick(tool->trashButton, Qt::LeftButton);
    ASSERT_EQ(dialogs->requests.size(), 1u);
    EXPECT_EQ(dialogs->requests[0].details, QStringLiteral("3 fichiers"));
    EXPECT_EQ(dialogs->requests[0].buttons, (QStringList{"Corbeille", "Annuler"}));
    ASSERT_TRUE(waitForEvents([&] { return !tool->paths[1] && !tool->paths[3]; }, 5000));
    // The wait above covers only the two files that go. Draining the pool and then running the
    // event loop for 30 ms, with a condition that is never met, gives the result for "b" time to
    // arrive.
    Background::pool()->waitForDone(5000);
    waitForEvents([] { return false; }, 30);
    EXPECT_TRUE(tool->paths[2]);
    EXPECT_EQ(tool->list->rows()[2][0], QStringLiteral("b"));
    // The file that could not go says why, and so does the status line.
    EXPECT_EQ(tool->list->rows()[2][2], QStringLiteral("No such file or directory"));
    EXPECT_EQ(tool->list->model().colors().value(2), UI::red());
    EXPECT_EQ(tool->status->fullText(),
              QStringLiteral("2 fichiers mis à la corbeille, 1 fichier non déplacé (voir sa ligne)"));
}

TEST_F(DuplicatesToolTest, AWholeGroupSelectedKeepsItsFirstFile)
{
    ScopedLanguage english(true);
    const std::string a = file("a", "same");
    const std::string b = file("b", "same");
    const std::string c = file("c", "same");
    DuplicatesTool* tool = open({root()});
    ASSERT_TRUE(tool);
    ASSERT_EQ(tool->list->rows().size(), 4u);
    // Takes in the heading too, but only files are counted: three are selected, one is held back,
    // and the question speaks of two.
    tool->list->view()->selectAll();
    dialogs->answers.push_back({0, false});
    QTest::mouseClick(tool->trashButton, Qt::LeftButton);
    ASSERT_EQ(dialogs->requests.size(), 1u);
    EXPECT_EQ(dialogs->requests[0].details, QStringLiteral("2 files\n1 file kept: the last copy of its group"));
    ASSERT_TRUE(waitForEvents([&] { return !tool->paths[2] && !tool->paths[3]; }, 5000));
    // A separate wait, so the test does not rely on the status changing together with the rows.
    ASSERT_TRUE(waitForEvents([&] { return tool->status->fullText().contains(QStringLiteral("kept")); }, 5000));
    EXPECT_EQ(tool->status->fullText(),
              QStringLiteral("2 files moved to the Trash, 1 file kept: the last copy of its group"));
    EXPECT_TRUE(std::filesystem::exists(a));
    EXPECT_FALSE(std::filesystem::exists(b));
    EXPECT_FALSE(std::filesystem::exists(c));

    // The one left is the group's last copy: selecting it again trashes nothing.
    clickRow(tool, 1);
    QTest::mouseClick(tool->trashButton, Qt::LeftButton);
    EXPECT_EQ(dialogs->requests.size(), 1u);
    // With nothing left to move there is no question, and the status line alone gives the reason.
    EXPECT_EQ(tool->status->fullText(), QStringLiteral("1 file kept: the last copy of its group"));
    EXPECT_TRUE(std::filesystem::exists(a));
}

TEST_F(DuplicatesToolTest, FilesChangedOrReachedThroughALinkSinceTheSearchStay)
{
    ScopedLanguage english(true);
    const std::string a = file("x/a", "same");
    const std::string b = file("y/b", "same");
    file("z/c", "same");
    // Another folder with a file of the same name, unique.
    const std::string outside = dir.path().toStdString() + "/outside";
    // Four bytes, like the file it will stand in for, so size alone cannot tell them apart.
    writeBelow(outside, "c", "mine");
    DuplicatesTool* tool = open({root()});
    ASSERT_TRUE(tool);
    ASSERT_EQ(tool->list->rows().size(), 4u);
    // After the search "b" is edited (same size, other bytes and date) and the
    // folder of "c" is swapped for a link to the other folder.
    writeFile(b, "diff");
    // Explicit times make the date differ for sure, even if the edit falls within the same clock
    // tick as the first write.
    const timespec later[2] = {{1'900'000'000, 0}, {1'900'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, b.c_str(), later, 0), 0);
    ASSERT_EQ(::rename((root() + "/z").c_str(), (root() + "/z.away").c_str()), 0);
    // From here "z/c" leads to the other folder's file. A move that simply followed the path would
    // trash a file the search never saw.
    ASSERT_EQ(::symlink(outside.c_str(), (root() + "/z").c_str()), 0);

    // Rows 2 and 3 are "b" and "c". With "a" not selected the group keeps a copy, so the rule
    // about the last copy does not hide the outcome tested here.
    clickRow(tool, 2);
    clickRow(tool, 3, Qt::ControlModifier);
    dialogs->answers.push_back({0, false});
    QTest::mouseClick(tool->trashButton, Qt::LeftButton);
    ASSERT_TRUE(waitForEvents([&] { return tool->status->fullText().contains(QStringLiteral("moved")); }, 5000));
    EXPECT_EQ(tool->status->fullText(),
              QStringLiteral("0 files moved to the Trash, 2 files not moved (see their rows)"));
    EXPECT_EQ(tool->list->rows()[2][2], QStringLiteral("Changed since the search: not moved"));
    EXPECT_TRUE(tool->list->rows()[3][2].contains(QStringLiteral("replaced by a link")))
        << tool->list->rows()[3][2].toStdString();
    // Both rows keep their paths, since nothing was moved.
    EXPECT_TRUE(tool->paths[2] && tool->paths[3]);
    EXPECT_TRUE(std::filesystem::exists(b));
    EXPECT_TRUE(std::filesystem::exists(outside + "/c")) << "the other folder's unique file stays";
    EXPECT_TRUE(std::filesystem::exists(a));
}

TEST_F(DuplicatesToolTest, ClosingDuringTheScanShowsNothing)
{
    // 200 files of one size with two contents, 40 MB in all, so that the search is likely to be
    // still at work when the window closes.
    for (int i = 0; i < 200; ++i)
        file("d/f" + std::to_string(i), std::string(200'000, char('a' + i % 2)));
    const size_t before = ToolWindow::open().size();
    DuplicatesTool::show({root()}, {});
    ASSERT_TRUE(waitForEvents([&] { return ToolWindow::open().size() > before; }, 5000));
    DuplicatesTool* tool = ToolWindow::open().back()->kept<DuplicatesTool>();
    // Copied before the close, so the token can be read without touching the tool afterwards.
    CancelTokenPtr token = tool->token;
    ToolWindow::open().back()->close();
    EXPECT_TRUE(token->isCancelled());
    Background::pool()->waitForDone(10000);
    // Leaves 50 ms for results already posted to the event loop, which must not bring a window
    // back.
    waitForEvents([] { return false; }, 50);
    EXPECT_TRUE(ToolWindow::open().empty());
}

TEST_F(DuplicatesToolTest, AFileReplacedRightBeforeItsMoveStays)
{
    ScopedLanguage english(true);
    file("a", "same");
    const std::string b = file("b", "same");
    file("c", "same");
    DuplicatesTool* tool = open({root()});
    ASSERT_TRUE(tool);
    ASSERT_EQ(tool->list->rows().size(), 4u);
    // Once "b" was checked, another file takes its name: that one never goes.
    Platform::Trash::beforeRename = [&](const std::string& path) {
        if (path != b)
            return;
        // Written beside and renamed over, so the name passes to a different file in one step,
        // again with four bytes.
        writeFile(b + ".new", "mine");
        ::rename((b + ".new").c_str(), b.c_str());
    };
    clickRow(tool, 2);
    dialogs->answers.push_back({0, false});
    QTest::mouseClick(tool->trashButton, Qt::LeftButton);
    // The outcome is stored and asserted only after the hook is cleared. A failing ASSERT here
    // would return at once and leave the hook holding references to locals that are gone.
    const bool done =
        waitForEvents([&] { return tool->status->fullText().contains(QStringLiteral("moved")); }, 5000);
    Platform::Trash::beforeRename = nullptr;
    ASSERT_TRUE(done);
    EXPECT_EQ(tool->status->fullText(), QStringLiteral("0 files moved to the Trash, 1 file not moved (see its row)"));
    EXPECT_EQ(tool->list->rows()[2][2], QStringLiteral("Changed since the search: not moved"));
    // Reading the content back shows that the newcomer is still there under its own name, not
    // merely that some file exists.
    std::ifstream kept(b);
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "mine");
}

} // namespace
