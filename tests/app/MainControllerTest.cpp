/*
 * Runs whole controllers on temporary folders with scripted dialogs and desktop services, and
 * checks what reaches the panes, queue, settings, window title and disk. A typical test stores
 * settings, builds a controller, waits for settled(), acts on a pane or the transfer bridge, then
 * turns the event loop until the result shows. Settings outlive a controller, which is how a
 * second one in the same test picks up what the first stored. Copying and extracting run off the
 * main thread, so their results are waited for, while paused queues let other tests set job states
 * by hand.
 */
#include "support/EventWait.h"
#include "AppFixture.h"
#include "app/AppDelegate.h"
#include "app/MainController.h"
#include "app/TransferBridge.h"
#include "app/MainWindow.h"
#include "app/QueueModel.h"
#include "app/QueuePanel.h"
#include "core/ArchiveFixture.h"
#include "core/DirSizes.h"
#include "core/Settings.h"
#include "core/Sys.h"
#include "pane/FilePane.h"
#include "pane/PaneTable.h"
#include "pane/PaneTabs.h"
#include "pane/StatusLabel.h"
#include "platform/Background.h"
#include "platform/DesktopServices.h"
#include "platform/DialogService.h"
#include "support/TestLanguage.h"
#include "transfer/TransferQueue.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QSplitter>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Turns the event loop while waiting, so queued calls from workers can arrive. A timeout comes
// back as false, so callers must check the result, with ASSERT_TRUE where later lines depend on
// it.
template <class Pred>
bool spinUntil(Pred done, int ms = 10000)
{
    return waitForEvents(done, ms);
}

// The application fixture; these tests build their controllers themselves.
using Fixture = AppFixture;

// A job of the paused queue that ended without one item for want of rights.
TransferJobPtr deniedJob(MainController& c, JobKind kind, const std::string& source, const std::string& folder)
{
    // The queue is paused before the job goes in, so no worker picks it up and the state and
    // denied entries written below stay as set.
    c.transferQueue()->setPaused(true);
    const auto job = c.transferQueue()->enqueue(kind, {source}, folder);
    job->state = JobState::doneWithErrors;
    // The destination is the folder plus the source's last component with its slash:
    // "/root-only/a" into "/root-only/b" gives "/root-only/b/a". The source must contain a slash,
    // because substr throws when rfind finds none.
    job->denied = {{kind == JobKind::copy ? "copy" : "move", source, folder + source.substr(source.rfind('/'))}};
    return job;
}

} // namespace

TEST(MainController, FirstStartBuildsTwoEqualSidesOnTheHomeFolderWithTheQueuePanel)
{
    // Declared before the controller and so destroyed after it: the folders and scripted services
    // stay in place until the controller is gone.
    Fixture f;
    MainController c;
    ASSERT_TRUE(settled(c));
    ASSERT_EQ(c.tabSets().size(), 2u);
    for (PaneTabs* set : c.tabSets()) {
        ASSERT_EQ(set->panes().size(), 1u);
        EXPECT_EQ(set->current()->path(), QDir::homePath().toStdString());
        EXPECT_EQ(set->current()->sortColumn(), QStringLiteral("name"));
        EXPECT_TRUE(set->current()->sortsAscending());
    }
    // Each side keeps its own column layout.
    EXPECT_EQ(c.tabSets()[0]->current()->table()->autosaveName(), QStringLiteral("TarveloPaneLeft"));
    EXPECT_EQ(c.tabSets()[1]->current()->table()->autosaveName(), QStringLiteral("TarveloPaneRight"));
    EXPECT_EQ(c.activePane(), c.tabSets().front()->current());
    EXPECT_TRUE(c.activePane()->isActive());
    EXPECT_FALSE(c.tabSets().back()->current()->isActive());
    EXPECT_EQ(c.window()->windowTitle(), QStringLiteral("Tarvelo"));
    // 640 × 400, or what the parts of the window need when that is more.
    EXPECT_GE(c.window()->minimumSize().width(), 640);
    EXPECT_GE(c.window()->minimumSize().height(), 400);
    EXPECT_TRUE(c.queueShown());
    // Pending layout events must run first, or the splitter sizes and panel height read below may
    // not be final.
    QCoreApplication::processEvents();
    const QList<int> sizes = c.panesSplit()->sizes();
    ASSERT_EQ(sizes.size(), 2);
    // Two pixels of slack, since an odd width cannot be halved exactly.
    EXPECT_LE(std::abs(sizes[0] - sizes[1]), 2);
    const int panel = c.queuePanel()->height();
    EXPECT_GE(panel, 120);
    EXPECT_LE(panel, 200);
}

// The window maps once its sides have entered their folders: its first picture
// holds the tabs, and the keys go to the first side's list.
TEST(MainController, TheWindowShowsWithItsTabsInPlaceAndTheFirstListTakesTheKeys)
{
    Fixture f;
    const std::string left = f.dir("left"), right = f.dir("right");
    MainController c({left, right});
    std::vector<std::string> pathsWhenShown;
    bool shown = false;
    // Watches the window's show event without taking part in it: returning false lets the event go
    // on to the window. The work is in onShow, so the test can record the pane paths at that very
    // moment instead of after settling.
    struct ShowWatch : QObject {
        std::function<void()> onShow;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Show)
                onShow();
            return false;
        }
    } watch;
    watch.onShow = [&] {
        shown = true;
        // A side without a tab is recorded as "(no tab)", so it fails the comparison below with a
        // readable value instead of crashing on a null pane.
        for (PaneTabs* set : c.tabSets())
            pathsWhenShown.push_back(set->current() ? set->current()->path() : std::string("(no tab)"));
    };
    c.window()->installEventFilter(&watch);
    // The window must still be hidden here, otherwise the filter was installed too late to see it
    // being shown.
    EXPECT_FALSE(c.window()->isVisible());
    ASSERT_TRUE(settled(c));
    ASSERT_TRUE(shown);
    EXPECT_EQ(pathsWhenShown, (std::vector<std::string>{left, right}));
    c.window()->activateWindow();
    // QApplication::focusWidget() reports a widget only while one of the application's windows is
    // active, so the focus check has to wait for activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(c.window()));
    EXPECT_EQ(QApplication::focusWidget(), c.tabSets()[0]->current()->table());
}

TEST(MainController, OtherPaneIsTheNextSideCyclically)
{
    for (int n = 1; n <= 4; ++n) {
        Fixture f;
        // Stored before the controller is built, which takes its number of sides from this
        // setting.
        Settings::set(QStringLiteral("Panes"), n);
        MainController c;
        ASSERT_TRUE(settled(c));
        ASSERT_EQ(int(c.tabSets().size()), n);
        for (int i = 0; i < n; ++i) {
            c.setActive(c.tabSets()[size_t(i)]->current());
            // The modulo wraps the last side to the first: with three sides, side 2 gives (2 + 1)
            // % 3 = 0. With a single side the other pane is the pane itself.
            EXPECT_EQ(c.otherPane(), c.tabSets()[size_t((i + 1) % n)]->current()) << n << " sides, side " << i;
        }
        // An active pane that no side holds counts as the first side.
        FilePane stranger;
        c.setActive(&stranger);
        // Counting from side 0, the next side is 1 % n: index 1 for two to four sides, but 0 when
        // there is only one.
        EXPECT_EQ(c.otherPane(), c.tabSets()[size_t(1 % n)]->current()) << n;
    }
}

TEST(MainController, TabsSortAndArgumentsAreRestored)
{
    Fixture f;
    const std::string a = f.dir("A"), b = f.dir("B"), arg = f.dir("Arg");
    // Three tabs are stored with index 2, folder A, selected. The missing folder is dropped, so
    // two tabs remain and the selection has to follow its tab from index 2 to 1, where the launch
    // argument then takes A's place.
    Settings::set(QStringLiteral("LeftTabs"), QStringList{"::home", QString::fromStdString(f.root + "/gone"), QString::fromStdString(a)});
    Settings::set(QStringLiteral("LeftTab"), 2);
    Settings::set(QStringLiteral("LeftSort"), QStringLiteral("size"));
    Settings::set(QStringLiteral("LeftAsc"), false);
    Settings::set(QStringLiteral("RightTabs"), QStringList{QString::fromStdString(b)});
    Settings::set(QStringLiteral("RightSort"), 12); // wrong type: the default
    MainController c({arg});
    ASSERT_TRUE(settled(c));
    PaneTabs* left = c.tabSets()[0];
    ASSERT_EQ(left->panes().size(), 2u);
    EXPECT_EQ(left->panes()[0]->path(), "::home");
    EXPECT_EQ(left->panes()[1]->path(), arg); // the argument replaced the selected tab
    EXPECT_EQ(left->current(), left->panes()[1]);
    // The stored sort belongs to the side, so the untouched home tab must have it as well as the
    // tab that took the argument.
    for (FilePane* pane : left->panes()) {
        EXPECT_EQ(pane->sortColumn(), QStringLiteral("size"));
        EXPECT_FALSE(pane->sortsAscending());
    }
    EXPECT_EQ(c.tabSets()[1]->current()->path(), b);
    EXPECT_EQ(c.tabSets()[1]->current()->sortColumn(), QStringLiteral("name"));
}

TEST(MainController, SavedSettingsComeBackAtTheNextStart)
{
    Fixture f;
    const std::string a = f.dir("A"), b = f.dir("B"), c2 = f.dir("C");
    {
        // The first controller lives in its own block, so it is gone before the second one starts
        // and only the settings can carry the state over.
        MainController c({a, b});
        ASSERT_TRUE(settled(c));
        // The new tab becomes the current one of the right side, which is why index 1 is expected
        // in RightTab below.
        c.tabSets()[1]->newTab(c2);
        ASSERT_TRUE(settled(c));
        c.tabSets()[0]->current()->setSort(QStringLiteral("date"), false);
        c.window()->resize(1000, 700);
        c.showQueue(false);
        c.saveSettings();
    }
    EXPECT_EQ(Settings::stringList(QStringLiteral("RightTabs")).value_or(QStringList()),
              (QStringList{QString::fromStdString(b), QString::fromStdString(c2)}));
    // The fallback of -1 is no valid tab index, so a setting that was never written cannot pass.
    // The queue flag below uses the same trick with true as its fallback.
    EXPECT_EQ(Settings::getInt(QStringLiteral("RightTab"), -1), 1);
    EXPECT_FALSE(Settings::getBool(QStringLiteral("QueueVisible"), true));
    MainController again;
    ASSERT_TRUE(settled(again));
    EXPECT_EQ(again.tabSets()[0]->current()->path(), a);
    EXPECT_EQ(again.tabSets()[0]->current()->sortColumn(), QStringLiteral("date"));
    EXPECT_FALSE(again.tabSets()[0]->current()->sortsAscending());
    ASSERT_EQ(again.tabSets()[1]->panes().size(), 2u);
    EXPECT_EQ(again.tabSets()[1]->current()->path(), c2);
    EXPECT_FALSE(again.queueShown());
    EXPECT_EQ(again.window()->size(), QSize(1000, 700));
}

TEST(MainController, CopyToTheOtherSideRunsThroughTheQueueAndReloadsTheTarget)
{
    Fixture f;
    const std::string src = f.dir("src"), dst = f.dir("dst");
    f.file(src + "/a.txt", "hello");
    // The panel starts hidden, so seeing it later proves that the new job opened it.
    Settings::set(QStringLiteral("QueueVisible"), false);
    MainController c({src, dst});
    ASSERT_TRUE(settled(c));
    EXPECT_FALSE(c.queueShown());
    FilePane* left = c.tabSets()[0]->current();
    FilePane* right = c.tabSets()[1]->current();
    selectNames(left, {"a.txt"});
    c.setActive(left);
    c.transfer(JobKind::copy, left);
    // The job is in the list as soon as transfer() returns; only the copying is left to the
    // worker. The list is kept, so jobs[0] stays reachable for the checks that follow.
    const auto jobs = c.transferQueue()->jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0]->destDir, dst);
    ASSERT_TRUE(spinUntil([&] { return c.queueShown(); })); // a new job opens the panel
    ASSERT_TRUE(spinUntil([&] { return jobs[0]->isFinished(); }));
    EXPECT_EQ(jobs[0]->state.load(), JobState::done);
    EXPECT_EQ(readFile(dst + "/a.txt"), "hello");
    EXPECT_TRUE(spinUntil([&] { return lists(right, "a.txt"); })); // the target reloaded
    // Refreshed by hand so that the row read next shows the finished job, whatever the panel's own
    // timing.
    c.queuePanel()->refresh();
    EXPECT_EQ(c.queuePanel()->model()->text(0, QueueModel::prog), QStringLiteral("100 %"));

    // The panel's double-click navigates the active pane to the destination.
    c.queuePanel()->onOpenFolder(dst);
    EXPECT_TRUE(spinUntil([&] { return c.activePane()->path() == dst; }));
}

TEST(MainController, MoveToTheOtherSideReloadsBothPanesAndDropsCachedSizes)
{
    Fixture f;
    const std::string src = f.dir("src"), dst = f.dir("dst");
    f.file(src + "/m.txt", "move me");
    MainController c({src, dst});
    ASSERT_TRUE(settled(c));
    FilePane* left = c.tabSets()[0]->current();
    FilePane* right = c.tabSets()[1]->current();
    // Fills the size cache for both folders first. Without this the two checks at the end would
    // pass even if the move dropped nothing.
    DirSizes::compute({dst, src}, true, nullptr, nullptr);
    ASSERT_TRUE(DirSizes::get(dst));
    selectNames(left, {"m.txt"});
    c.setActive(left);
    c.transfer(JobKind::move, left);
    const auto job = c.transferQueue()->jobs().at(0);
    EXPECT_EQ(job->kind, JobKind::move);
    ASSERT_TRUE(spinUntil([&] { return job->isFinished(); }));
    ASSERT_TRUE(spinUntil([&] { return lists(right, "m.txt") && !lists(left, "m.txt"); }));
    // A move changes the content of both folders, so neither cached size may survive.
    EXPECT_FALSE(DirSizes::get(dst));
    EXPECT_FALSE(DirSizes::get(src));
}

TEST(MainController, EachSideCountKeepsItsOwnDividers)
{
    Fixture f;
    {
        MainController two;
        ASSERT_TRUE(settled(two));
        // A clearly uneven 1:3 split, so that restored dividers can be told from the equal widths
        // used when nothing is stored.
        two.panesSplit()->setSizes({300, 900});
        two.saveSettings();
    }
    Settings::set(QStringLiteral("Panes"), 3);
    {
        MainController three; // nothing stored for three sides: equal widths
        ASSERT_TRUE(settled(three));
        QCoreApplication::processEvents();
        const QList<int> sizes = three.panesSplit()->sizes();
        ASSERT_EQ(sizes.size(), 3);
        // Compares the widest side with the narrowest, which covers all three at once. The slack
        // absorbs the remainder of a width that does not divide by three.
        EXPECT_LE(*std::max_element(sizes.begin(), sizes.end()) - *std::min_element(sizes.begin(), sizes.end()), 2);
    }
    Settings::set(QStringLiteral("Panes"), 2);
    MainController again;
    ASSERT_TRUE(settled(again));
    QCoreApplication::processEvents();
    const QList<int> sizes = again.panesSplit()->sizes();
    ASSERT_EQ(sizes.size(), 2);
    // Looser than the stored 1:3, since the splitter may scale the sizes to the window. 300 and
    // 900 pass because 600 is below 900, while equal halves would fail.
    EXPECT_LT(sizes[0] * 2, sizes[1]); // the stored positions for two sides stand
}

TEST(MainController, QueuePanelHeightStaysWithinItsBounds)
{
    Fixture f;
    // More than the panel may take: in the 780 pixel high window set below, half the height is at
    // most 390.
    Settings::set(QStringLiteral("QueueHeight"), 600);
    MainController c;
    ASSERT_TRUE(settled(c));
    c.window()->resize(1280, 780);
    QCoreApplication::processEvents();
    // Hiding and showing the panel makes its height be worked out again for the resized window.
    c.showQueue(false);
    c.showQueue(true);
    QCoreApplication::processEvents();
    const int outer = c.outerSplit()->height();
    // The upper bound is half the outer splitter, but never under the 120 minimum: a height of 700
    // allows 350, and one of 200 still allows 120. Two pixels are left for rounding.
    EXPECT_LE(c.queuePanel()->height(), std::max(120, outer / 2) + 2);
    EXPECT_GE(c.queuePanel()->height(), 120);
    // A hidden panel remembers its height for the next showing and for the settings.
    const int shown = c.queuePanel()->height();
    c.showQueue(false);
    EXPECT_EQ(c.queueHeight(), shown);
    c.saveSettings();
    EXPECT_EQ(Settings::getInt(QStringLiteral("QueueHeight"), -1), shown);
    EXPECT_FALSE(Settings::getBool(QStringLiteral("QueueVisible"), true));
}

TEST(MainController, RequestsThatMustNotQueueAJob)
{
    Fixture f;
    const std::string src = f.dir("src"), dst = f.dir("dst");
    f.file(src + "/a.txt", "x");
    {
        MainController c({src, dst});
        ASSERT_TRUE(settled(c));
        FilePane* left = c.tabSets()[0]->current();
        c.setActive(left);
        ASSERT_TRUE(spinUntil([&] { return lists(left, "a.txt"); }));
        left->moveCursor(0); // a cursor row alone is no selection
        c.transfer(JobKind::copy, left);
        EXPECT_TRUE(c.transferQueue()->jobs().empty());

        selectNames(left, {"a.txt"});
        // No wait is needed before the next transfer: it must already be refused right after the
        // call that sends the pane to the home screen.
        c.tabSets()[1]->current()->navigate(FilePane::homePath, true, {});
        c.transfer(JobKind::copy, left); // into the home screen
        EXPECT_TRUE(c.transferQueue()->jobs().empty());
        // The counter covers both refusals so far, so exactly one of them beeped: an empty
        // selection is passed over in silence, a target that cannot take files is not.
        EXPECT_EQ(f.desktop->beeps, 1);
    }
    {
        Settings::set(QStringLiteral("Panes"), 1);
        MainController c({src});
        ASSERT_TRUE(settled(c));
        FilePane* only = c.tabSets()[0]->current();
        selectNames(only, {"a.txt"});
        // With one side, source and target are the same folder. That is what makes the move below
        // pointless, while the copy still makes sense.
        EXPECT_EQ(c.otherPane(), only);
        c.transfer(JobKind::move, only); // a move into its own folder is ignored
        EXPECT_TRUE(c.transferQueue()->jobs().empty());
        c.transfer(JobKind::copy, only); // a copy gets a new name from the queue
        ASSERT_EQ(c.transferQueue()->jobs().size(), 1u);
        EXPECT_EQ(c.transferQueue()->jobs()[0]->destDir, src);
    }
}

TEST(MainController, CopyIntoAnArchiveSaysWhyInTheTargetPane)
{
    Fixture f;
    const std::string src = f.dir("src");
    f.file(src + "/a.txt", "x");
    const std::string zip = f.root + "/t.zip";
    writeArchive(zip, Kind::Zip, {file("inside.txt", "packed")});
    for (const bool english : {false, true}) {
        // The language is switched before the controller is built and lasts for one pass of the
        // loop, so each pass has a fresh window in one language.
        ScopedLanguage language(english);
        MainController c({src, zip});
        ASSERT_TRUE(settled(c));
        c.window()->show();
        FilePane* left = c.tabSets()[0]->current();
        FilePane* right = c.tabSets()[1]->current();
        // The archive is listed in the background. Pressing a key earlier would test a pane that
        // is not yet inside the archive.
        ASSERT_TRUE(spinUntil([&] { return right->inArchive() && lists(right, "inside.txt"); }));
        c.setActive(left);
        left->focusList();
        selectNames(left, {"a.txt"});
        // Both passes share the fixture's beep counter, so the two new beeps are counted from its
        // value at this point.
        const int before = f.desktop->beeps;
        for (const Qt::Key key : {Qt::Key_F5, Qt::Key_F6}) {
            // Cleared before each key, otherwise the message left by F5 would satisfy the check
            // for F6.
            right->statusLabel()->setFullText(QString());
            QTest::keyClick(left->table(), key);
            EXPECT_TRUE(c.transferQueue()->jobs().empty());
            EXPECT_EQ(right->statusLabel()->fullText(),
                      english ? QStringLiteral("Read-only archive: copy (F5) to extract.")
                              : QStringLiteral("Archive en lecture seule : copiez (F5) pour extraire."));
        }
        EXPECT_EQ(f.desktop->beeps, before + 2);
    }
}

TEST(MainController, ConflictQuestionIsAskedOnTheMainThreadWithThePanelShown)
{
    Fixture f;
    const std::string src = f.dir("src"), dst = f.dir("dst");
    f.file(src + "/a.txt", "new");
    f.file(dst + "/a.txt", "old");
    Settings::set(QStringLiteral("QueueVisible"), false);
    MainController c({src, dst});
    ASSERT_TRUE(settled(c));
    bool onMain = false, panelShown = false;
    std::string asked;
    // Replaces the dialog with a recorder. The values are taken inside the callback because the
    // thread and the panel's visibility matter at the moment of asking, not after the job.
    // Answering skip lets the job finish and leaves the old file in place.
    c.transfers()->askConflict = [&](const TransferJob&, ConflictInfo& info) {
        onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        panelShown = c.queueShown();
        asked = info.destination;
        return ConflictChoice::skip;
    };
    FilePane* left = c.tabSets()[0]->current();
    c.setActive(left);
    selectNames(left, {"a.txt"});
    c.transfer(JobKind::copy, left);
    const auto job = c.transferQueue()->jobs().at(0);
    ASSERT_TRUE(spinUntil([&] { return job->isFinished(); }));
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(panelShown);
    EXPECT_EQ(asked, dst + "/a.txt");
    EXPECT_EQ(readFile(dst + "/a.txt"), "old");
}

TEST(MainController, AdministratorRetryTexts)
{
    {
        // English holds only inside this block; the checks after it rely on French being back once
        // the guard is destroyed.
        ScopedLanguage english(true);
        EXPECT_EQ(TransferBridge::adminQuestion(3, true),
                  QStringLiteral("3 items couldn't be moved (permission denied).\n\nRetry with administrator privileges? "
                                 "The system will ask for your password."));
        // One item takes the singular, and false selects the copy wording; comparing just the
        // start is enough to show both.
        EXPECT_TRUE(TransferBridge::adminQuestion(1, false).startsWith(QStringLiteral("1 item couldn't be copied (")));
    }
    EXPECT_EQ(TransferBridge::adminQuestion(3, true),
              QStringLiteral("3 éléments n'ont pas pu être déplacés faute de droits.\n\nRéessayer avec les droits "
                             "administrateur ? Le système demandera votre mot de passe."));
    EXPECT_TRUE(TransferBridge::adminQuestion(1, false).startsWith(QStringLiteral("1 élément n'a pas pu être copié faute")));
}

TEST(MainController, AdministratorRetryIsOfferedOnceAndRunsWithoutBlockingTheWindow)
{
    Fixture f;
    MainController c;
    ASSERT_TRUE(settled(c));
    const auto job = deniedJob(c, JobKind::copy, "/root-only/a", "/root-only/b");

    // Stands in for the password prompt: the administrator run blocks on the shared future until
    // the test sets the promise, so the test decides when it may go on.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> ran{false};
    std::vector<DeniedEntry> received;
    c.transfers()->runAsAdmin = [&, released](const std::vector<DeniedEntry>& entries) -> std::optional<QString> {
        received = entries;
        released.wait(); // the password prompt
        ran = true;
        return std::nullopt;
    };
    bool done = false;
    c.transfers()->onAdminDone = [&] { done = true; };
    // Answers are queued before the question comes up, because jobChanged() asks and reads the
    // answer within the call. Index 0 is the first button, the retry.
    f.dialogs->answers.push_back({0, false});
    c.transfers()->jobChanged(job); // returns while the administrator run waits
    ASSERT_EQ(f.dialogs->requests.size(), 1u);
    EXPECT_EQ(f.dialogs->requests[0].buttons.first(), QStringLiteral("Réessayer en administrateur"));
    // Still false although jobChanged() has returned, so the run is waiting on another thread.
    // Made on this one, it would block for good, since the promise is set only further down.
    EXPECT_FALSE(ran.load());
    QCoreApplication::processEvents(); // the window keeps working meanwhile
    release.set_value();
    ASSERT_TRUE(spinUntil([&] { return done; }));
    // Safe to compare only now: received is a plain vector filled by the run, and done is set
    // after that run has ended.
    EXPECT_EQ(received, job->denied);
    // A successful retry adds a note to the job's errors but does not rewrite its outcome; the
    // state stays doneWithErrors.
    EXPECT_TRUE(job->errors().contains(QStringLiteral("→ repris avec les droits administrateur")));
    EXPECT_EQ(job->state.load(), JobState::doneWithErrors);

    c.transfers()->jobChanged(job); // later reports do not ask again
    EXPECT_EQ(f.dialogs->requests.size(), 1u);
}

TEST(MainController, FailedAdministratorRunIsReported)
{
    Fixture f;
    MainController c;
    ASSERT_TRUE(settled(c));
    const auto job = deniedJob(c, JobKind::move, "/x", "/y");
    // The returned text is the reason for the failure; std::nullopt, as in the test above, means
    // success.
    c.transfers()->runAsAdmin = [](const std::vector<DeniedEntry>&) -> std::optional<QString> { return QStringLiteral("Annulé."); };
    bool done = false;
    c.transfers()->onAdminDone = [&] { done = true; };
    f.dialogs->answers.push_back({0, false});
    c.transfers()->jobChanged(job);
    ASSERT_TRUE(spinUntil([&] { return done; }));
    // The first request is the offer to retry, the second the warning about the failed run.
    ASSERT_EQ(f.dialogs->requests.size(), 2u);
    EXPECT_EQ(f.dialogs->requests[1].message, QStringLiteral("Échec"));
    EXPECT_EQ(f.dialogs->requests[1].details, QStringLiteral("Annulé."));
    EXPECT_EQ(f.dialogs->requests[1].style, Platform::AlertRequest::Style::warning);
    // The note about a resumed transfer belongs to a successful run and must not appear here.
    EXPECT_TRUE(job->errors().isEmpty());
}

TEST(MainController, TitleShowsTheOverallPercentageClampedToHundred)
{
    Fixture f;
    MainController c;
    ASSERT_TRUE(settled(c));
    // Paused, so that the made-up paths are never copied and the byte counts change only where the
    // test sets them. tick() is then called by hand instead of waiting for a timer.
    c.transferQueue()->setPaused(true);
    c.transfers()->tick();
    EXPECT_EQ(c.window()->windowTitle(), QStringLiteral("Tarvelo"));
    const auto a = c.transferQueue()->enqueue(JobKind::copy, {"/a"}, "/d");
    const auto b = c.transferQueue()->enqueue(JobKind::copy, {"/b"}, "/d");
    a->state = JobState::running;
    a->totalBytes = 100;
    a->doneBytes = 50;
    b->state = JobState::running;
    b->totalBytes = 300;
    b->doneBytes = 150;
    // The percentage is taken over the sums of both jobs: (50 + 150) of (100 + 300) bytes is 50 %.
    c.transfers()->tick();
    EXPECT_EQ(c.window()->windowTitle(), QStringLiteral("Tarvelo — 50 %"));
    // Now 950 of 400 bytes count as done, about 237 %, which the title must cap at 100.
    b->doneBytes = 900;
    c.transfers()->tick();
    EXPECT_EQ(c.window()->windowTitle(), QStringLiteral("Tarvelo — 100 %"));
    // With no job running any more, the title has to lose its percentage again.
    a->state = JobState::done;
    b->state = JobState::done;
    c.transfers()->tick();
    EXPECT_EQ(c.window()->windowTitle(), QStringLiteral("Tarvelo"));
}

TEST(MainController, QuitDecisions)
{
    Fixture f;
    const std::string a = f.dir("A");
    AppDelegate app({a}, nullptr);
    app.applicationDidFinishLaunching();
    MainController* c = app.controller();
    ASSERT_TRUE(settled(*c));

    // Nothing unfinished: no question.
    EXPECT_TRUE(c->confirmQuit());
    EXPECT_TRUE(f.dialogs->requests.empty());

    // A waiting job: the question; Cancel keeps the window open and saves nothing.
    c->transferQueue()->setPaused(true);
    const auto job = c->transferQueue()->enqueue(JobKind::copy, {a}, "/tmp");
    // Removes the stored tabs, so that finding the key afterwards can only mean that closing the
    // window saved the settings.
    Settings::set(QStringLiteral("LeftTabs"), QVariant());
    // Index 1 is the second button, Annuler. The refused close shows as false from close().
    f.dialogs->answers.push_back({1, false});
    EXPECT_FALSE(c->window()->close());
    ASSERT_EQ(f.dialogs->requests.size(), 1u);
    EXPECT_EQ(f.dialogs->requests[0].message, QStringLiteral("Des transferts sont en cours ou en attente."));
    EXPECT_EQ(f.dialogs->requests[0].buttons, (QStringList{QStringLiteral("Quitter"), QStringLiteral("Annuler")}));
    EXPECT_TRUE(c->window()->isVisible());
    EXPECT_FALSE(app.terminated());
    EXPECT_FALSE(Settings::contains(QStringLiteral("LeftTabs")));
    EXPECT_EQ(job->state.load(), JobState::waiting);

    // Quit: the job is cancelled through the queue, the settings are stored once.
    f.dialogs->answers.push_back({0, false});
    EXPECT_TRUE(c->window()->close());
    EXPECT_TRUE(app.terminated());
    EXPECT_EQ(job->state.load(), JobState::canceled);
    EXPECT_TRUE(job->cancelRequested.load());
    EXPECT_TRUE(Settings::contains(QStringLiteral("LeftTabs")));
}

TEST(MainController, QuittingWhileAConflictQuestionWaitsDoesNotHang)
{
    Fixture f;
    const std::string src = f.dir("src"), dst = f.dir("dst");
    f.file(src + "/a.txt", "new");
    f.file(dst + "/a.txt", "old");
    // Held by pointer so that the test can destroy the controller at a chosen moment, with the
    // question just answered.
    auto c = std::make_unique<MainController>(std::vector<std::string>{src, dst});
    ASSERT_TRUE(settled(*c));
    bool asked = false;
    c->transfers()->askConflict = [&](const TransferJob&, ConflictInfo&) {
        asked = true;
        // The application quits while the worker waits for this answer.
        c->saveSettings();
        c->stopTransfers();
        // Replace is chosen because it would leave a trace: had the worker received it, the target
        // would read "new" instead of "old".
        return ConflictChoice::replace;
    };
    FilePane* left = c->tabSets()[0]->current();
    c->setActive(left);
    selectNames(left, {"a.txt"});
    c->transfer(JobKind::copy, left);
    ASSERT_TRUE(spinUntil([&] { return asked; }));
    c.reset(); // joins the worker; must return
    EXPECT_EQ(readFile(dst + "/a.txt"), "old"); // the answer never reached the worker
}

TEST(MainController, CopyOutOfAnArchiveQueuesTheExtractedFilesOrReportsTheFailure)
{
    Fixture f;
    const std::string dst = f.dir("dst");
    const std::string zip = f.root + "/t.zip";
    writeArchive(zip, Kind::Zip, {file("inside.txt", "packed")});
    MainController c({zip, dst});
    ASSERT_TRUE(settled(c));
    FilePane* left = c.tabSets()[0]->current();
    c.setActive(left);
    selectNames(left, {"inside.txt"});
    c.transfer(JobKind::move, left); // out of an archive it is always a copy
    // Unlike a plain copy, the job does not exist when transfer() returns. The member is extracted
    // in the background first, and the extracted file is what gets queued.
    ASSERT_TRUE(spinUntil([&] { return !c.transferQueue()->jobs().empty(); }));
    const auto job = c.transferQueue()->jobs()[0];
    EXPECT_EQ(job->kind, JobKind::copy);
    ASSERT_TRUE(spinUntil([&] { return job->isFinished(); }));
    EXPECT_EQ(readFile(dst + "/inside.txt"), "packed");
    EXPECT_TRUE(Sys::stat(zip).has_value()); // the archive is left as it was

    // The archive turns unreadable after it was listed: no job, the reason in the status line.
    f.file(zip, "this is no longer a zip archive");
    // The finished first job is removed, so that an empty list at the end proves the failed
    // extraction queued nothing.
    c.transferQueue()->clearFinished();
    const int beepsBefore = f.desktop->beeps;
    c.transfer(JobKind::copy, left);
    // The failure is over once it beeped and the status line no longer says it
    // extracts (the pane may re-list the changed archive meanwhile).
    ASSERT_TRUE(spinUntil([&] {
        return f.desktop->beeps > beepsBefore && left->statusLabel()->fullText() != QStringLiteral("Extraction…");
    }));
    // One more turn of the loop, so that a job queued late by mistake would be there for the next
    // check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(c.transferQueue()->jobs().empty());
    EXPECT_FALSE(left->statusLabel()->fullText().isEmpty());
}

TEST(MainController, CopyOutOfAnArchiveQueuesWhatWasExtractedAndNamesWhatWasNot)
{
    Fixture f;
    const std::string dst = f.dir("dst");
    const std::string tar = f.root + "/mixed.tar";
    // The named pipe sits between two regular files, so the test also shows that extraction goes
    // on after a member it leaves out.
    writeArchive(tar, Kind::Pax, {file("good.txt", "data"), special("pipe", AE_IFIFO), file("more.txt", "data")});
    // The status line as it stands when the alert comes (the finished copy
    // rewrites it later).
    struct Dialogs : Platform::ScriptedDialogService {
        std::function<void()> onAsk;
        // onAsk runs before the base class records and answers the request, so the status line is
        // read before anything that follows the alert can change it.
        Platform::AlertAnswer ask(const Platform::AlertRequest& request) override
        {
            if (onAsk)
                onAsk();
            return ScriptedDialogService::ask(request);
        }
    };
    // Takes the place of the fixture's dialog service for this test, so the requests are read from
    // here and not from f.dialogs. Like the fixture, it is declared before the controller.
    ScopedService<Platform::DialogService, Dialogs> dialogs;
    MainController c({tar, dst});
    ASSERT_TRUE(settled(c));
    FilePane* left = c.tabSets()[0]->current();
    QString statusAtAlert;
    dialogs->onAsk = [&] { statusAtAlert = left->statusLabel()->fullText(); };
    c.setActive(left);
    selectNames(left, {"good.txt", "more.txt", "pipe"});
    c.transfer(JobKind::copy, left);
    ASSERT_TRUE(spinUntil([&] { return !c.transferQueue()->jobs().empty(); }));
    const auto job = c.transferQueue()->jobs()[0];
    ASSERT_TRUE(spinUntil([&] { return job->isFinished(); }));
    EXPECT_EQ(readFile(dst + "/good.txt"), "data");
    EXPECT_EQ(readFile(dst + "/more.txt"), "data");
    EXPECT_FALSE(Sys::stat(dst + "/pipe").has_value());
    // The member left out is named in the pane and in the alert.
    EXPECT_EQ(statusAtAlert, QStringLiteral("Non extrait : pipe : Tube nommé (non extrait)"));
    ASSERT_EQ(dialogs->requests.size(), 1u);
    EXPECT_EQ(dialogs->requests[0].message, QStringLiteral("Extraction impossible"));
    EXPECT_EQ(dialogs->requests[0].details, QStringLiteral("pipe : Tube nommé (non extrait)"));
    EXPECT_GE(f.desktop->beeps, 1);
}

TEST(MainController, CopyOutOfAnArchiveShowsProgressAndStopsOnQuit)
{
    Fixture f;
    const std::string dst = f.dir("dst");
    const std::string tar = f.root + "/long.tar";
    writeLongSparseTar(tar, "first", "long.bin", 2048, "last"); // 2 GiB to write: seconds
    // The blocks of long.bin's data read from the archive, and those read once
    // the quit has cancelled the extraction.
    static std::atomic<int> dataBlocks;
    static std::atomic<int> afterQuit;
    static std::atomic<bool> quitting;
    // Static variables are usable in the lambda without a capture, but they keep their values if
    // the test runs again in the same process, so they are reset here. They are atomic because the
    // extraction reads on another thread.
    dataBlocks = afterQuit = 0;
    quitting = false;
    BlockReadSeam seam([](int fd, void* buffer, size_t size) {
        // Seeking by zero from the current position only reports the offset; the file position is
        // not moved.
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        // Leaves out the read at the very start and those past the big member's data. The cast
        // comes before the shift because 2048 << 20 is 2147483648, one more than a 32-bit int can
        // hold.
        if (at > 0 && at < (off_t(2048) << 20) + 1024) {
            ++dataBlocks;
            if (quitting)
                ++afterQuit;
        }
        // The real read still takes place, so the extraction gets the archive's true content and
        // is merely counted.
        return ::read(fd, buffer, size);
    });
    auto c = std::make_unique<MainController>(std::vector<std::string>{tar, dst});
    ASSERT_TRUE(settled(*c));
    FilePane* left = c->tabSets()[0]->current();
    c->setActive(left);
    selectNames(left, {"long.bin"});
    c->transfer(JobKind::copy, left);
    // The file being written is named in the source pane.
    ASSERT_TRUE(spinUntil([&] { return left->statusLabel()->fullText() == QStringLiteral("Extraction : long.bin"); }));
    // Waits for a few blocks so that the cancel lands in the middle of the data; stopping before
    // any was read would prove nothing.
    ASSERT_TRUE(spinUntil([&] { return dataBlocks >= 4; }));
    c->stopTransfers(); // quitting cancels the extraction
    // Raised only after stopTransfers() has returned. Set earlier, it would count reads made
    // legitimately before the cancel.
    quitting = true;
    c.reset();
    // The counter and the folders are final only when the pool is idle, and the read hook must not
    // be removed at the end of the test while a worker may still call it.
    Background::pool()->waitForDone();
    // A block whose read began before the cancel may still be counted; no more.
    EXPECT_LE(afterQuit, 1);
    // Nothing was copied and no partial file is left in the extraction folders.
    EXPECT_FALSE(Sys::stat(dst + "/long.bin").has_value());
}
