// Quitting while the panes have work in the background: the exit waits for the
// shared thread pool, so every folder-size walk and preview read must stop.
#include "AppFixture.h"
#include "core/DirSizes.h"
#include "pane/PaneTabs.h"
#include "pane/PreviewView.h"
#include "platform/Background.h"
#include "support/EventWait.h"

#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

TEST(Quit, CancelsEveryPanesSizeWalksAndPreviewReads)
{
    AppFixture f;
    const std::string a = f.dir("A"), b = f.dir("B");
    f.dir("A/sub");
    f.dir("B/sub");
    // Each walk and each preview read is held until its token is cancelled, as a
    // folder of millions of entries or a slow disk holds them.
    std::mutex lock;
    std::vector<CancelTokenPtr> walks;
    const CancelToken* previewRead = nullptr;
    std::atomic<bool> release{false};
    struct Restore {
        std::atomic<bool>& release;
        decltype(PreviewView::loader) loader = PreviewView::loader;
        ~Restore()
        {
            release = true;
            Background::pool()->waitForDone();
            DirSizes::beforeWalk = nullptr;
            PreviewView::loader = loader;
        }
    } restore{release};
    const auto hold = [&](const CancelToken& token) {
        while (!release.load() && !token.isCancelled())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    DirSizes::beforeWalk = [&](const std::string&, const CancelTokenPtr& token) {
        {
            std::lock_guard guard(lock);
            walks.push_back(token);
        }
        hold(*token);
    };
    PreviewView::loader = [&](const PreviewRequest&, const CancelToken& token) {
        {
            std::lock_guard guard(lock);
            previewRead = &token;
        }
        hold(token);
        return PreviewContent{};
    };

    MainController& c = f.start({a, b});
    c.tabSets()[0]->current()->showPreview(true);
    ASSERT_TRUE(waitForEvents(
        [&] {
            std::lock_guard guard(lock);
            return walks.size() == 2 && previewRead;
        },
        10000));

    f.app->applicationWillTerminate();
    std::lock_guard guard(lock);
    for (const CancelTokenPtr& walk : walks)
        EXPECT_TRUE(walk->isCancelled()) << "a folder-size walk still runs";
    EXPECT_TRUE(previewRead->isCancelled()) << "the preview read still runs";
}

} // namespace
