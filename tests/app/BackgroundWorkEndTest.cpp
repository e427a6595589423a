#include "AppFixture.h"
#include "core/DirSizes.h"
#include "pane/SizeLookup.h"
#include "support/EventWait.h"

#include <QDir>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Holds the walk of one folder until its computation is cancelled (or a guard
// time passes), and records what happened.
struct HeldWalk {
    std::atomic<bool> started{false};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> left{false};

    explicit HeldWalk(const std::string& folder)
    {
        DirSizes::beforeWalk = [this, folder](const std::string& walked, const CancelTokenPtr& token) {
            if (walked != folder)
                return;
            started = true;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (std::chrono::steady_clock::now() < until && !isCancelled(token))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            cancelled = isCancelled(token);
            left = true;
        };
    }
    ~HeldWalk()
    {
        // The seam is read by every walking thread, of this folder or any other:
        // it goes once none of them is left.
        waitForEvents([&] { return !started || left; }, 30000);
        SizeLookup::pool().waitForDone(30000);
        DirSizes::beforeWalk = nullptr;
    }
};

} // namespace

// A window that goes away without the application's quit (a test's window, a
// window of a second controller) takes its panes' walks with it.
TEST(BackgroundWorkEnd, AWindowThatGoesAwayStopsItsFolderSizeWalks)
{
    AppFixture f;
    const std::string folder = f.dir("photos");
    f.dir("photos/big");
    f.file(folder + "/big/a.jpg");
    HeldWalk walk(folder + "/big");
    auto c = std::make_unique<MainController>(std::vector<std::string>{folder, folder});
    ASSERT_TRUE(settled(*c));
    ASSERT_TRUE(waitForEvents([&] { return walk.started.load(); }, 10000));

    c.reset();

    EXPECT_TRUE(waitForEvents([&] { return walk.left.load(); }, 10000));
    EXPECT_TRUE(walk.cancelled) << "the walk of a closed window ran on";
}

TEST(BackgroundWorkEnd, EveryWindowTestHasAnEmptyHomeOfItsOwn)
{
    AppFixture f;
    EXPECT_EQ(QDir::homePath(), f.tmp.path() + QStringLiteral("/home"));
    EXPECT_TRUE(QDir(QDir::homePath()).isEmpty());
}
