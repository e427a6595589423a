/*
 * Drives the search window with key presses and clicks over files in a scratch folder, then checks
 * its rows, status line, beeps and the paths it asks to reveal. A test usually opens the window,
 * types a query, lets events run until the status line shows an end, and reads the rows. Rows and
 * result paths are parallel lists: the same index means the same item. Searches run on other
 * threads, so a test that needs one in mid-run swaps in a read that waits on two shared flags.
 * Those flags must be reset before each held search and released before the pool is waited for.
 */
#include "OneLineNames.h"
#include "ToolWindows.h"
#include "support/TempDir.h"
#include "support/Fixtures.h"
#include "support/ScopedServices.h"
#include "support/ScopedState.h"
#include "platform/DesktopServices.h"
#include "support/EventWait.h"
#include "support/TestLanguage.h"
#include "core/Sys.h"
#include "platform/Background.h"
#include "tools/SafeReader.h"
#include "tools/SearchTool.h"
#include "tools/SimpleTable.h"
#include "tools/ToolLabel.h"
#include "tools/ToolWindow.h"

#include <algorithm>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <atomic>
#include <climits>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

// Reads of a file named "slow" wait until the test lets them go, so a search can
// be caught while it runs.
std::atomic<bool> slowHeld{false};
// Set by the reading thread once it has reached the held file. Clear it before starting a search,
// or the wait for it ends at once on the value left by the one before.
std::atomic<bool> slowEntered{false};

// Stands in for read(). It only receives a descriptor, so it asks /proc which file that is; other
// files are read without delay.
ssize_t holdingRead(int fd, void* buffer, size_t size)
{
    char link[64];
    char target[PATH_MAX] = {};
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // readlink does not end the text with a zero, so the returned length is what bounds the string
    // below.
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    // The slash makes this the whole last component: a file named "very-slow" would not be held.
    if (n > 0 && std::string(target, size_t(n)).ends_with("/slow")) {
        slowEntered = true;
        // Gives up after 1000 x 5 ms, about five seconds, so a test that fails while holding the
        // read does not block its thread for good.
        for (int i = 0; i < 1000 && slowHeld; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return ::read(fd, buffer, size);
}

// Members are destroyed in reverse order, after TearDown: the read function first, the scratch
// folder last.
class SearchToolTest : public ::testing::Test {
protected:
    ScratchDir dir;
    RecordedDesktop desktop;
    // Filled by the callback given to the window, which captures this fixture; the windows are
    // closed in TearDown, while the list still exists.
    std::vector<std::string> navigated;
    ScopedValue<SafeReader::ReadFunction> reads{SafeReader::readFunction}; // a test may hold reads

    void TearDown() override
    {
        // Let go before the windows close, so that no reader is left waiting out its five seconds.
        slowHeld = false;
        closeToolWindows();
    }
    std::string root() const { return dir.path().toStdString(); }
    // rel may contain folders that do not exist yet, as in "deep/target-file".
    std::string file(const std::string& rel, const std::string& bytes) { return writeBelow(root(), rel, bytes); }
    SearchTool* open(std::function<bool()> hidden = {})
    {
        SearchTool::show(root(), [this](const std::string& p) { navigated.push_back(p); }, std::move(hidden));
        // Takes the last window of the list to be the one just shown.
        return ToolWindow::open().back()->kept<SearchTool>();
    }
    // Types the query into the focused field and presses Return, as a user would.
    void search(SearchTool* tool, const QString& text, bool clearStatus = true)
    {
        if (clearStatus)
            tool->status->setFullText(QString()); // so finished() waits for this search's own end
        // The old text is selected and deleted first, so an empty query really leaves the field
        // empty.
        tool->query->selectAll();
        QTest::keyClick(tool->query, Qt::Key_Backspace);
        QTest::keyClicks(tool->query, text);
        QTest::keyClick(tool->query, Qt::Key_Return);
    }
    // There is no direct signal of the end, so the status line is the sign: neither empty nor
    // beginning with the word for a running search. Both languages are checked because some tests
    // do not set one. Returns false if ms run out.
    bool finished(SearchTool* tool, int ms = 10000)
    {
        return waitForEvents(
            [tool] {
                const QString s = tool->status->fullText();
                return !s.isEmpty() && !s.startsWith(QStringLiteral("Searching")) && !s.startsWith(QStringLiteral("Recherche"));
            },
            ms);
    }
    static std::vector<QString> names(SearchTool* tool)
    {
        std::vector<QString> out;
        for (const QStringList& row : tool->list->rows())
            out.push_back(row[0]);
        // Sorted by character code, so capitals come before small letters: "Photo-2.TXT" precedes
        // "photo-1.txt". Write expected lists in that order.
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST(SearchToolStatus, CountsInBothLanguages)
{
    struct Case {
        bool english;
        bool searching;
        int64_t found;
        int64_t scanned;
        const char* text;
    };
    // French uses the singular for 0 as well as 1, English for 1 alone. The separator in 12345
    // follows the language too.
    const std::vector<Case> cases = {
        {true, false, 0, 5, "0 results — 5 items scanned"}, // English counts nothing in the plural
        {true, false, 0, 1, "0 results — 1 item scanned"},
        {true, false, 2, 12345, "2 results — 12,345 items scanned"},
        {false, false, 2, 12345, "2 résultats — 12 345 éléments parcourus"},
        {false, false, 1, 0, "1 résultat — 0 élément parcouru"},
        {true, true, 3, 40, "Searching… 3 results — 40 items scanned"},
        {false, true, 3, 40, "Recherche… 3 résultats — 40 éléments parcourus"},
    };
    for (const Case& c : cases) {
        ScopedLanguage language(c.english);
        EXPECT_EQ(SearchTool::statusText(c.searching, c.found, c.scanned), QString::fromUtf8(c.text));
    }
}

// Matching names include folders, and the scanned count covers every item met, matching or not.
TEST_F(SearchToolTest, FindsByNameAndContentAndShowsRows)
{
    ScopedLanguage english(true);
    file("photo-1.txt", "hello there");
    file("sub/Photo-2.TXT", "nothing");
    file("sub/other.bin", "hello");
    std::filesystem::create_directories(root() + "/photos");
    file("sub/photos/x", "");
    SearchTool* tool = open();
    // The focus is only required when the window is active, as a test platform may never activate
    // it.
    EXPECT_TRUE(tool->query->hasFocus() || !tool->query->window()->isActiveWindow());
    EXPECT_EQ(tool->root->text(), dir.path());

    search(tool, QStringLiteral("photo"));
    ASSERT_TRUE(finished(tool));
    EXPECT_EQ(names(tool), (std::vector<QString>{"Photo-2.TXT", "photo-1.txt", "photos", "photos"}));
    EXPECT_EQ(tool->results.size(), tool->list->rows().size());
    // The seven are three files with a name in the table's sense of "photo" or "other", the empty
    // file x, and the folders sub, photos and sub/photos.
    EXPECT_EQ(tool->status->fullText(), QStringLiteral("4 results — 7 items scanned"));
    for (const QStringList& row : tool->list->rows()) {
        if (row[0] == "photos")
            EXPECT_TRUE(row[2].isEmpty()); // a folder has no size text
        else
            EXPECT_FALSE(row[2].isEmpty());
        EXPECT_FALSE(row[3].isEmpty());
    }

    search(tool, QStringLiteral("content:hello"));
    ASSERT_TRUE(finished(tool));
    // Folders pass a content condition, so all three are listed; adding "file:" in the next search
    // removes them.
    EXPECT_EQ(names(tool), (std::vector<QString>{"other.bin", "photo-1.txt", "photos", "photos", "sub"}));

    search(tool, QStringLiteral("file: content:hello"));
    ASSERT_TRUE(finished(tool));
    EXPECT_EQ(names(tool), (std::vector<QString>{"other.bin", "photo-1.txt"}));
}

// Results come sorted by path whatever order the disk gives them in, and the
// keyboard goes from the query to them: Down, or Return on the query already run.
TEST_F(SearchToolTest, ResultsAreInPathOrderAndTheKeyboardReachesThem)
{
    ScopedLanguage english(true);
    // Deliberately out of order and at several depths, so neither the order of creation nor a
    // folder-by-folder listing gives the expected one.
    const std::vector<std::string> made = {"q-match", "b/x-match", "a-match", "z/c-match", "m-match", "b/a-match",
                                           "k-match", "e/f/g-match", "d-match", "y-match", "c-match", "n/o-match"};
    for (const std::string& rel : made)
        file(rel, "x");
    SearchTool* tool = open();
    search(tool, QStringLiteral("file: match"));
    ASSERT_TRUE(finished(tool));
    std::vector<std::string> expected;
    for (const std::string& rel : made)
        expected.push_back(root() + "/" + rel);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tool->results, expected);
    // Checks that a row and the path at the same index belong together, which opening a result
    // relies on.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(tool->list->rows()[i][0].toStdString(), Sys::lastComponent(expected[i]));

    // Down in the query field: the first result, no new search.
    tool->status->setFullText(QStringLiteral("finished"));
    QTableView* view = tool->list->view();
    QTest::keyClick(tool->query, Qt::Key_Down);
    EXPECT_EQ(view->selectionModel()->currentIndex().row(), 0);
    EXPECT_TRUE(view->hasFocus() || !view->window()->isActiveWindow());
    // The condition never holds, so this simply runs events for 100 ms. A search started by
    // mistake would have time to overwrite the marker text.
    waitForEvents([] { return false; }, 100);
    EXPECT_EQ(tool->status->fullText(), QStringLiteral("finished"));

    // The query runs after the typing pause; Return then enters its results.
    view->clearSelection();
    tool->query->setFocus();
    tool->query->selectAll();
    QTest::keyClicks(tool->query, QStringLiteral("a-match"));
    // Typed without Return, so the search starts by itself. The two results are a-match and
    // b/a-match; waiting for the status as well makes sure the search has ended.
    ASSERT_TRUE(waitForEvents([&] { return tool->results.size() == 2 && tool->status->fullText().startsWith("2 results"); }, 10000));
    QTest::keyClick(tool->query, Qt::Key_Return);
    waitForEvents([] { return false; }, 100);
    EXPECT_TRUE(tool->status->fullText().startsWith(QStringLiteral("2 results")));
    EXPECT_EQ(view->selectionModel()->currentIndex().row(), 0);
    // The first result is the one in the top folder, since "a-match" sorts before "b/a-match".
    EXPECT_EQ(tool->results.front(), root() + "/a-match");
}

TEST_F(SearchToolTest, HiddenItemsFollowThePaneSwitchAndLinksAreFiles)
{
    ScopedLanguage english(true);
    file(".git/config-match", "x");
    file("target/.cache/deep-match", "x"); // hidden below the top level, walked by another thread
    file("visible-match", "x");
    file("target/inside-match", "x");
    // The link points to a folder whose contents match. If it were followed, inside-match would be
    // listed twice.
    ASSERT_EQ(::symlink((root() + "/target").c_str(), (root() + "/link-match").c_str()), 0);
    bool hidden = false;
    // The window asks this function again for a new search, so changing the variable is enough; no
    // second window is needed.
    SearchTool* tool = open([&hidden] { return hidden; });
    search(tool, QStringLiteral("match"));
    ASSERT_TRUE(finished(tool));
    EXPECT_EQ(names(tool), (std::vector<QString>{"inside-match", "link-match", "visible-match"}));
    // The four are target, inside-match, visible-match and link-match. Hidden items are not even
    // counted, and their folders are not entered.
    EXPECT_EQ(tool->status->fullText(), QStringLiteral("3 results — 4 items scanned"));
    const auto link = std::find_if(tool->list->rows().begin(), tool->list->rows().end(),
                                   [](const QStringList& r) { return r[0] == "link-match"; });
    EXPECT_FALSE((*link)[2].isEmpty()); // listed as a file, with a size

    hidden = true;
    search(tool, QStringLiteral("match"));
    ASSERT_TRUE(finished(tool));
    EXPECT_EQ(names(tool),
              (std::vector<QString>{"config-match", "deep-match", "inside-match", "link-match", "visible-match"}));
}

// A refused search must leave the previous one's rows and status untouched, so these calls keep
// the status line instead of clearing it.
TEST_F(SearchToolTest, RefusalsBeepAndKeepTheRows)
{
    file("a-match", "x");
    SearchTool* tool = open();
    search(tool, QStringLiteral("match"));
    ASSERT_TRUE(finished(tool));
    ASSERT_EQ(tool->list->rows().size(), 1u);
    const QString status = tool->status->fullText();

    search(tool, QString(), false);
    EXPECT_EQ(desktop->beeps, 1);
    search(tool, QStringLiteral("   "), false);
    EXPECT_EQ(desktop->beeps, 2);

    // Among these are a file, a path below a file, a missing folder and a relative path.
    for (const QString& folder : {QStringLiteral("::home"), dir.path() + "/a-match", dir.path() + "/a-match/inner",
                                  dir.path() + "/missing", QStringLiteral("relative")}) {
        const int before = desktop->beeps;
        tool->root->setText(folder);
        search(tool, QStringLiteral("match"), false);
        // This beep is waited for rather than checked at once, and the count before each attempt
        // makes sure it belongs to this folder.
        ASSERT_TRUE(waitForEvents([&] { return desktop->beeps == before + 1; }, 5000)) << folder.toStdString();
    }
    EXPECT_EQ(tool->list->rows().size(), 1u);
    EXPECT_EQ(tool->status->fullText(), status);

    // "~" stands for the home folder.
    ScopedEnv home("HOME", dir.path());
    tool->root->setText(QStringLiteral("~/"));
    search(tool, QStringLiteral("match"));
    // One result is left from the first search, so the count alone proves nothing. The status was
    // cleared by search(), and its new text shows that this search ran.
    EXPECT_TRUE(finished(tool) && waitForEvents([&] { return tool->results.size() == 1; }, 5000));
}

TEST_F(SearchToolTest, AStoppedSearchNeverShowsItsRows)
{
    ScopedLanguage english(true);
    // Set directly; the fixture's member puts the former function back after the test.
    SafeReader::readFunction = &holdingRead;
    file("slow", "needle");
    file("quick-needle", "x");
    SearchTool* tool = open();

    // A content search held in its read; a refused query stops it and must not
    // leave "Searching…" on the status line.
    slowHeld = true;
    slowEntered = false;
    search(tool, QStringLiteral("content:needle"));
    // Going on before the reader has reached the file would test a search that has not yet begun
    // to read.
    ASSERT_TRUE(waitForEvents([] { return slowEntered.load(); }, 5000));
    ASSERT_TRUE(waitForEvents([&] { return tool->status->fullText() == QStringLiteral("Searching…"); }, 5000));
    search(tool, QString(), false);
    EXPECT_EQ(desktop->beeps, 1);
    EXPECT_FALSE(tool->status->fullText().startsWith(QStringLiteral("Searching")));
    slowHeld = false;
    // The order matters: release the read, let the worker end, then run events so that anything it
    // posted arrives. Only then does an empty list show that the rows were dropped.
    Background::pool()->waitForDone(5000);
    waitForEvents([] { return false; }, 50);
    EXPECT_TRUE(tool->list->rows().empty());

    // A second search started while the first runs replaces it entirely.
    slowHeld = true;
    slowEntered = false;
    search(tool, QStringLiteral("content:needle"));
    ASSERT_TRUE(waitForEvents([] { return slowEntered.load(); }, 5000));
    // This query has no content condition, so it never reads the held file and can finish while
    // the first search is still stuck.
    search(tool, QStringLiteral("quick"));
    ASSERT_TRUE(finished(tool));
    slowHeld = false;
    Background::pool()->waitForDone(5000);
    waitForEvents([] { return false; }, 50);
    EXPECT_EQ(names(tool), (std::vector<QString>{"quick-needle"}));
    // Counts only the second search's items, slow and quick-needle; nothing is added from the
    // first.
    EXPECT_EQ(tool->status->fullText(), QStringLiteral("1 result — 2 items scanned"));

    // Closing the window mid-walk stops it; nothing reaches the closed window.
    slowHeld = true;
    slowEntered = false;
    search(tool, QStringLiteral("content:needle"));
    ASSERT_TRUE(waitForEvents([] { return slowEntered.load(); }, 5000));
    // Copied before the window closes, so the token can still be looked at afterwards without
    // going through the tool.
    CancelTokenPtr token = tool->token;
    ToolWindow::open().back()->close();
    EXPECT_TRUE(token->isCancelled());
    slowHeld = false;
    Background::pool()->waitForDone(5000);
    waitForEvents([] { return false; }, 50);
    EXPECT_TRUE(ToolWindow::open().empty());
}

TEST_F(SearchToolTest, DoubleClickRevealsTheResult)
{
    const std::string path = file("deep/target-file", "x");
    SearchTool* tool = open();
    search(tool, QStringLiteral("target"));
    ASSERT_TRUE(finished(tool));
    ASSERT_EQ(tool->results.size(), 1u);
    QTableView* view = tool->list->view();
    // In viewport coordinates, which is why the clicks are sent to the viewport and not to the
    // view.
    const QRect cell = view->visualRect(view->model()->index(0, 0));
    // A real double-click: a click, then the second press that Qt reports as a double-click.
    auto doubleClick = [view](QPoint at) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    };
    doubleClick(cell.center());
    // Exactly one entry: the single click that comes first must not reveal anything.
    EXPECT_EQ(navigated, (std::vector<std::string>{path}));
    // Below the last row: nothing.
    doubleClick(QPoint(cell.center().x(), view->viewport()->height() - 3));
    EXPECT_EQ(navigated.size(), 1u);
}

TEST_F(SearchToolTest, ReturnOnAResultRevealsItAsADoubleClickDoes)
{
    const std::string first = file("a/target-one", "x");
    const std::string second = file("b/target-two", "x");
    SearchTool* tool = open();
    search(tool, QStringLiteral("target"));
    ASSERT_TRUE(finished(tool));
    // An ASSERT, because the key presses below count rows and would mean nothing in another order.
    ASSERT_EQ(tool->results, (std::vector<std::string>{first, second}));
    // Down from the query field to the results, then down to the second one:
    // each key goes where the window's keyboard focus is.
    QWidget* window = tool->list->view()->window();
    // Uses the window's own focus widget, which is known even when the window is not the active
    // one.
    QTest::keyClick(window->focusWidget(), Qt::Key_Down);
    ASSERT_EQ(window->focusWidget(), tool->list->view());
    QTest::keyClick(window->focusWidget(), Qt::Key_Down);
    QTest::keyClick(window->focusWidget(), Qt::Key_Return);
    // The first Down only entered the list at its first row, so the second Down lands on
    // target-two.
    EXPECT_EQ(navigated, (std::vector<std::string>{second}));
    // The keypad's Enter too.
    QTest::keyClick(window->focusWidget(), Qt::Key_Up);
    // The keypad sends Key_Enter, a different key code from Key_Return, so it needs its own check.
    QTest::keyClick(window->focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(navigated, (std::vector<std::string>{second, first}));
}

TEST_F(SearchToolTest, NamesShowOnOneLineAndKeepTheirBytes)
{
    // Each file lies in a folder whose own name breaks a line and turns round.
    const std::string folder = "in\u202Ethere\n";
    for (const OneLineName& name : oneLineNames())
        file(folder + "/" + name.bytes, "x");
    SearchTool* tool = open();
    search(tool, QStringLiteral("txt"));
    ASSERT_TRUE(finished(tool));
    ASSERT_EQ(tool->results.size(), oneLineNames().size());
    ASSERT_EQ(tool->list->rows().size(), tool->results.size());
    for (const OneLineName& name : oneLineNames()) {
        // Looked up by the real bytes, since the shown name no longer matches the disk. The
        // position found then picks the row.
        const auto at = std::find(tool->results.begin(), tool->results.end(), root() + "/" + folder + "/" + name.bytes);
        ASSERT_NE(at, tool->results.end()) << name.bytes;
        const QStringList& row = tool->list->rows()[size_t(at - tool->results.begin())];
        EXPECT_EQ(row[0], name.shown);
        EXPECT_EQ(row[1], dir.path() + QStringLiteral("/in\uFFFDthere\u240A"));
    }
}

TEST_F(SearchToolTest, NamesThatAreNotUtf8KeepTheirBytes)
{
    // A lone E9 byte is not valid UTF-8, and a trip through QString would replace it. The result
    // has to carry the path as bytes, or it would name a file that does not exist.
    const std::string odd = root() + "/caf\xe9-match";
    std::ofstream(odd) << "x";
    SearchTool* tool = open();
    search(tool, QStringLiteral("match"));
    ASSERT_TRUE(finished(tool));
    ASSERT_EQ(tool->results.size(), 1u);
    EXPECT_EQ(tool->results[0], odd);
}

} // namespace
