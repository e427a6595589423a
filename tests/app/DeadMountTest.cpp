// Saved tabs on a mount whose server stopped answering: a status read there
// blocks in the kernel for as long as the server is away, and nothing can
// cancel it.
#include "AppFixture.h"
#include "core/Lang.h"
#include "core/Sys.h"
#include "pane/PaneTabs.h"
#include "pane/StatusLabel.h"
#include "pane/TabItemView.h"
#include "platform/Background.h"
#include "platform/DetachedWork.h"
#include "support/EventWait.h"

#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QToolButton>
#include <atomic>
#include <condition_variable>
#include <mutex>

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

} // namespace
