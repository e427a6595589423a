// Saved tabs and work on a mount whose server stopped answering: a status
// read or a write there blocks in the kernel for as long as the server is
// away, and nothing can cancel it.
#include "AppFixture.h"
#include "app/Commands.h"
#include "app/LateReports.h"
#include "core/ArchiveFixture.h"
#include "core/ArchiveUnpack.h"
#include "pane/ArchiveView.h"
#include "support/BindfsMount.h"
#include "support/ScopedState.h"
#include "core/Lang.h"
#include "core/Sys.h"
#include "pane/PaneTabs.h"
#include "pane/StatusLabel.h"
#include "pane/TabItemView.h"
#include "platform/Background.h"
#include "platform/DetachedWork.h"
#include "support/EventWait.h"

#include <QApplication>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QToolButton>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

// Status reads under `place` block until release(), as on a mount that does not
// answer; a read on the main thread is counted instead (it would hang the window).
struct DeadMount {
    std::string place;
    std::mutex lock;
    std::condition_variable answered;
    bool released = false;
    std::atomic<int> reads{0};
    std::atomic<int> onMain{0};

    explicit DeadMount(std::string at) : place(std::move(at))
    {
        Background::pool()->waitForDone();
        DetachedWork::waitForIdle(30000);
        const QThread* mainThread = QThread::currentThread();
        Sys::beforeStatusRead = [this, mainThread](const std::string& path) {
            if (path.compare(0, place.size(), place) != 0)
                return;
            ++reads;
            if (QThread::currentThread() == mainThread) {
                ++onMain;
                return;
            }
            std::unique_lock held(lock);
            answered.wait(held, [this] { return released; });
        };
    }
    void release()
    {
        const std::lock_guard held(lock);
        released = true;
        answered.notify_all();
    }
    ~DeadMount()
    {
        release();
        EXPECT_TRUE(DetachedWork::waitForIdle(30000));
        Background::pool()->waitForDone();
        Sys::beforeStatusRead = nullptr;
    }
};

QString text(const std::string& path) { return QString::fromStdString(path); }

MainController& launch(AppFixture& f)
{
    f.app = std::make_unique<AppDelegate>(std::vector<std::string>{}, nullptr);
    f.app->applicationDidFinishLaunching();
    return *f.app->controller();
}

TEST(DeadMount, ASavedTabThatDoesNotAnswerHoldsBackNoOtherTabAndIsSavedAsItWas)
{
    AppFixture f;
    const std::string a = f.dir("A"), b = f.dir("B"), c = f.dir("C"), dead = f.dir("dead");
    Settings::set(QStringLiteral("LeftTabs"), QStringList{text(a), text(dead), text(b)});
    Settings::set(QStringLiteral("LeftTab"), 1);
    Settings::set(QStringLiteral("RightTabs"), QStringList{text(c)});
    DeadMount mount(dead);
    MainController& window = launch(f);
    PaneTabs* left = window.tabSets()[0];
    PaneTabs* right = window.tabSets()[1];

    // The window and the healthy tabs come while the read of the dead one still hangs.
    ASSERT_TRUE(waitForEvents(
        [&] {
            return window.tabsRestored() && left->panes().size() == 3 && left->panes()[0]->path() == a
                   && left->panes()[2]->path() == b && right->current() && right->current()->path() == c;
        },
        10000));
    FilePane* waiting = left->panes()[1];
    EXPECT_TRUE(waiting->waiting());
    EXPECT_EQ(left->current(), waiting);
    EXPECT_EQ(left->chip(waiting)->title(), Lang::text("dead (waiting)", "dead (en attente)"));
    EXPECT_EQ(waiting->statusLabel()->fullText(),
              Lang::text("Waiting for the folder to answer…", "En attente de la réponse du dossier…"));
    EXPECT_GT(mount.reads.load(), 0);
    EXPECT_EQ(mount.onMain.load(), 0);

    // Quitting stores every tab as it was, the one still waiting included, and
    // leaves nothing the exit waits for held by the hanging read.
    f.app->applicationWillTerminate();
    EXPECT_EQ(Settings::stringList(QStringLiteral("LeftTabs")).value_or(QStringList()),
              (QStringList{text(a), text(dead), text(b)}));
    EXPECT_EQ(Settings::getInt(QStringLiteral("LeftTab"), -1), 1);
    EXPECT_EQ(Settings::stringList(QStringLiteral("RightTabs")).value_or(QStringList()), QStringList{text(c)});
    EXPECT_TRUE(Background::pool()->waitForDone(30000)) << "the exit would wait for the hanging read";
}

TEST(DeadMount, AWaitingTabCanBeClosedAndOneLeftWaitingEntersOnceTheMountAnswers)
{
    AppFixture f;
    const std::string a = f.dir("A"), dead = f.dir("dead");
    f.dir("dead/sub");
    Settings::set(QStringLiteral("LeftTabs"), QStringList{text(a), text(dead)});
    Settings::set(QStringLiteral("RightTabs"), QStringList{text(dead + "/sub")});
    DeadMount mount(dead);
    MainController& window = launch(f);
    PaneTabs* left = window.tabSets()[0];
    PaneTabs* right = window.tabSets()[1];
    ASSERT_TRUE(waitForEvents(
        [&] { return window.tabsRestored() && left->panes().size() == 2 && left->panes()[0]->path() == a; }, 10000));
    FilePane* closing = left->panes()[1];
    ASSERT_TRUE(closing->waiting());
    ASSERT_TRUE(right->current()->waiting());

    QTest::mouseClick(left->chip(closing)->closeButton(), Qt::LeftButton);
    ASSERT_EQ(left->panes().size(), 1u);
    EXPECT_EQ(left->current()->path(), a);

    // The server answers: the tab still waiting enters its folder, the closed one stays closed.
    mount.release();
    ASSERT_TRUE(waitForEvents([&] { return right->current()->path() == dead + "/sub"; }, 10000));
    EXPECT_FALSE(right->current()->waiting());
    EXPECT_EQ(right->chip(right->current())->title(), QStringLiteral("sub"));
    ASSERT_TRUE(DetachedWork::waitForIdle(10000));
    EXPECT_EQ(left->panes().size(), 1u);
}

// An Extract Here on a mount whose server stops answering: the quit stops the
// extraction, and its worker, held in the kernel, never says how it ended. The
// quit does not wait past its bound, and the next start still says where the
// part is: the private folder once it was made, else where to look for it.
struct HeldExtraction {
    bool stopOnceFolderMade; // else before the extraction starts
};

void quitWhileAnExtractionIsHeld(const HeldExtraction& c)
{
    AppFixture f;
    const std::string served = f.dir("served"), b = f.dir("B");
    const std::string mnt = f.root + "/mnt";
    BindfsMount mount(served, mnt);
    if (!mount.mounted())
        GTEST_SKIP() << mount.skipReason();
    std::vector<Member> members;
    for (int i = 0; i < 20; ++i)
        members.push_back(file("d/m" + std::to_string(i), "member " + std::to_string(i)));
    writeArchive(served + "/arch.tar", Kind::Pax, members);

    // Every way out resumes the server, also when the main thread itself is
    // held by the mount: that is a failure, not a hang.
    struct Server {
        BindfsMount& mount;
        std::mutex lock;
        std::condition_variable over;
        bool done = false;
        std::atomic<bool> rescued{false};
        std::thread watchdog;
        explicit Server(BindfsMount& m) : mount(m)
        {
            watchdog = std::thread([this] {
                std::unique_lock held(lock);
                if (!over.wait_for(held, std::chrono::seconds(90), [this] { return done; })) {
                    rescued = true;
                    mount.resume();
                }
            });
        }
        void resume()
        {
            mount.resume();
            Background::pool()->waitForDone();
            DetachedWork::waitForIdle(30000);
        }
        ~Server()
        {
            {
                const std::lock_guard held(lock);
                done = true;
            }
            over.notify_all();
            watchdog.join();
            resume();
        }
    } server(mount);

    std::mutex lock;
    std::string privateFolder;
    std::atomic<bool> stopped{false};
    ScopedValue seam(ArchiveUnpack::beforeExtracting, std::function<void(const std::string&)>([&](const std::string& path) {
        {
            const std::lock_guard held(lock);
            privateFolder = path;
        }
        if (c.stopOnceFolderMade)
            stopped = mount.stop();
    }));

    MainController& window = f.start({mnt, b});
    FilePane* left = window.tabSets()[0]->current();
    window.setActive(left);
    selectNames(left, {"arch.tar"});
    if (!c.stopOnceFolderMade)
        stopped = mount.stop();
    left->archiveView()->extractHere();
    ASSERT_TRUE(waitForEvents([&] { return stopped.load(); }, 20000)) << "the mount's server was not stopped";

    f.dialogs->answers.push_back({0, false}); // "Quit" to the extraction under way
    window.commands()->quit();
    EXPECT_EQ(QApplication::exec(), 0);
    f.app->applicationWillExit();
    ASSERT_EQ(ArchiveView::runningExtractions(), 1) << "nothing was held by the mount";
    EXPECT_FALSE(server.rescued.load()) << "the main thread waited on the mount";
    ASSERT_EQ(f.dialogs->requests.size(), 1u) << "an alert opened after the quit began";

    // The private folder, when made, is there: seen beside the mount rather
    // than through it.
    std::string name;
    {
        const std::lock_guard held(lock);
        if (c.stopOnceFolderMade) {
            ASSERT_TRUE(privateFolder.starts_with(mnt + "/" + ArchiveUnpack::kPrivatePrefix)) << privateFolder;
            name = privateFolder.substr(mnt.size() + 1);
            EXPECT_TRUE(std::filesystem::is_directory(served + "/" + name));
        } else {
            EXPECT_TRUE(privateFolder.empty()) << "the private folder was made before the mount stopped";
        }
    }

    // The held worker ends once the server answers again; the next start
    // shows the report kept at the quit.
    server.resume();
    waitForEvents([] { return ArchiveView::runningExtractions() == 0; }, 20000);
    f.app.reset();
    Platform::DialogService::holdAlerts(false);
    Platform::DialogService::takeHeld();
    f.dialogs->answers.push_back({0, false});
    f.start({b, b});
    ASSERT_TRUE(waitForEvents([&] { return f.dialogs->requests.size() == 2; }, 20000)) << "nothing was shown";
    const Platform::AlertRequest& shown = f.dialogs->requests[1];
    EXPECT_EQ(shown.message, QStringLiteral("Signalé à la dernière fermeture de Tarvelo"));
    const std::string details = shown.details.toStdString();
    EXPECT_TRUE(shown.details.startsWith(QStringLiteral("Extraction arrêtée\n« arch.tar » : "))) << details;
    if (c.stopOnceFolderMade) {
        EXPECT_TRUE(shown.details.endsWith(QStringLiteral("se trouve dans ") + QString::fromStdString(mnt + "/" + name)))
            << details;
    } else {
        EXPECT_TRUE(shown.details.contains(QStringLiteral("« %1 » dans %2 ")
                                               .arg(QString::fromLatin1(ArchiveUnpack::kPrivatePrefix),
                                                    QString::fromStdString(mnt))))
            << details;
    }
}

TEST(DeadMount, AnExtractionHeldByTheMountAtQuitSaysWhereItsPartIsAtTheNextStart)
{
    for (const HeldExtraction c : {HeldExtraction{true}, HeldExtraction{false}}) {
        SCOPED_TRACE(c.stopOnceFolderMade ? "stopped once the private folder was made"
                                          : "stopped before the extraction began");
        quitWhileAnExtractionIsHeld(c);
        if (IsSkipped())
            return;
    }
}

} // namespace
