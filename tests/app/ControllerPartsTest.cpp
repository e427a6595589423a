// The main controller's parts on their own, without a window: the session
// store on two bare tab sets, the transfer bridge between two bare panes.
#include "AppFixture.h"
#include "Settled.h"
#include "app/QueuePanel.h"
#include "app/SessionStore.h"
#include "app/TransferBridge.h"
#include "core/Settings.h"
#include "pane/FilePane.h"
#include "pane/PaneOptions.h"
#include "pane/PaneTabs.h"
#include "transfer/TransferQueue.h"

#include <QPointer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Two bare sides whose panes follow one set of switches.
struct Sides {
    // The two tab factories capture this and read options whenever a tab is made. The member
    // therefore stands first, so it is built before the tab sets and goes after them, and a Sides
    // must stay at the address where it was built.
    std::shared_ptr<PaneOptions> options = std::make_shared<PaneOptions>();
    PaneTabs left{[this] { return new FilePane(options); }};
    PaneTabs right{[this] { return new FilePane(options); }};
    std::vector<PaneTabs*> all() { return {&left, &right}; }
};

// An empty path is taken as a pane that has not entered its folder yet. A side without any tab
// passes at once, so the caller has to open its tabs before waiting on this.
bool allEntered(PaneTabs& side)
{
    for (FilePane* pane : side.panes())
        if (pane->path().empty())
            return false;
    return true;
}

} // namespace

TEST(SessionStore, TheSidesTabsAndSortComeBackAndVisitsCountOnlyAfterwards)
{
    AppFixture f;
    const std::string a = f.dir("A"), b = f.dir("B"), c = f.dir("C");
    {
        // This block ends the first sides and their store before anything is read back, so the
        // checks below depend on what was saved and not on live panes.
        Sides sides;
        sides.left.newTab(a);
        sides.right.newTab(b);
        FilePane* second = sides.right.newTab(c);
        // The sort is changed on the tab that is then selected, so Right is expected to save
        // "size", descending. Left is never touched and is expected to save "name".
        second->setSort(QStringLiteral("size"), false);
        sides.right.select(second);
        // Folders are entered through the event loop, so saving waits until each pane has a path
        // to store.
        ASSERT_TRUE(waitForEvents([&] { return allEntered(sides.left) && allEntered(sides.right); }, 10000));
        SessionStore store(sides.all(), sides.options);
        SessionStore::Panels panels;
        panels.queueShown = false;
        panels.queueHeight = 321;
        store.save(panels);
    }
    EXPECT_FALSE(SessionStore::savedPanels().queueShown);
    EXPECT_EQ(SessionStore::savedPanels().queueHeight, 321);
    EXPECT_EQ(SessionStore::savedSortKey(QStringLiteral("Right")), QStringLiteral("size"));
    EXPECT_FALSE(SessionStore::savedSortAscending(QStringLiteral("Right")));
    EXPECT_EQ(SessionStore::savedSortKey(QStringLiteral("Left")), QStringLiteral("name"));

    Sides again;
    SessionStore store(again.all(), again.options);
    store.restoreTabs({}, true);
    ASSERT_TRUE(waitForEvents([&] { return store.restored(); }, 10000));
    ASSERT_EQ(again.left.panes().size(), 1u);
    ASSERT_EQ(again.right.panes().size(), 2u);
    // The second tab was current when the session was saved, so the selection has to come back
    // along with the order of the tabs.
    EXPECT_EQ(again.right.current(), again.right.panes()[1]);
    // Entering the restored folders is no visit; counting starts once they are in.
    EXPECT_FALSE(again.options->tracking());
    // Tracking turns on later than restored() does, which is why there are two waits. The check
    // for "not yet" has to sit between them with no events run in between, or it could miss the
    // moment.
    ASSERT_TRUE(waitForEvents([&] { return again.options->tracking(); }, 10000));
    EXPECT_EQ(again.left.current()->path(), a);
    EXPECT_EQ(again.right.panes()[0]->path(), b);
    EXPECT_EQ(again.right.panes()[1]->path(), c);
}

TEST(TransferBridge, ACopyBetweenTwoPanesRunsThroughItsQueueAndReloadsTheTarget)
{
    AppFixture f;
    const std::string src = f.dir("src"), dst = f.dir("dst");
    f.file(src + "/a.txt", "alpha");
    auto options = std::make_shared<PaneOptions>();
    FilePane from(options), to(options);
    from.navigate(src, true);
    to.navigate(dst, true);
    // Both panes must be in their folders first: the copy takes its items from one listing and its
    // target from the other.
    ASSERT_TRUE(entered(&from, src));
    ASSERT_TRUE(entered(&to, dst));

    std::vector<bool> queueRequests;
    bool shown = false;
    QString title = QStringLiteral("Tarvelo");
    TransferBridge::Window around;
    // These callbacks hold references to the test's locals, so the bridge lives in an inner scope
    // that closes before those locals go.
    around.panes = [&] { return std::vector<FilePane*>{&from, &to}; };
    around.queueShown = [&] { return shown; };
    // Each request is recorded and also applied to shown, so queueShown answers as a window that
    // obeyed would.
    around.showQueue = [&](bool show) {
        queueRequests.push_back(show);
        shown = show;
    };
    around.title = [&] { return title; };
    around.setTitle = [&](const QString& text) { title = text; };
    QPointer<QueuePanel> panel;
    {
        TransferBridge bridge(std::move(around));
        panel = bridge.panel();
        selectNames(&from, {"a.txt"});
        bridge.transfer(JobKind::copy, &from, &to);
        ASSERT_EQ(bridge.queue().jobs().size(), 1u);
        const TransferJobPtr job = bridge.queue().jobs().front();
        // The end of the job and the reload of the target are separate events, and both are waited
        // for. A finished job alone would not show that the pane lists the new file.
        ASSERT_TRUE(waitForEvents([&] { return job->isFinished() && lists(&to, "a.txt"); }, 10000));
        EXPECT_EQ(job->state.load(), JobState::done);
        ASSERT_FALSE(queueRequests.empty());
        EXPECT_TRUE(queueRequests.front()); // a new job opens the panel
        bridge.tick();
        EXPECT_EQ(title, QStringLiteral("Tarvelo"));

        // A move into the folder the items are in queues nothing.
        bridge.transfer(JobKind::move, &from, &from);
        // The one job counted is the finished copy, which still stands in the list.
        EXPECT_EQ(bridge.queue().jobs().size(), 1u);
    }
    // A panel no window took goes with its bridge, before its queue.
    EXPECT_TRUE(panel.isNull());
}
