// Quitting while the panes have work in the background: the exit waits for the
// shared thread pool, so every folder-size walk and preview read must stop.
#include "AppFixture.h"
#include "core/ArchiveExtract.h"
#include "core/ArchiveFixture.h"
#include "core/ArchiveUnpack.h"
#include "core/DirSizes.h"
#include "core/TreeRemove.h"
#include "pane/ArchiveView.h"
#include "pane/ItemActions.h"
#include "pane/PaneTabs.h"
#include "pane/PreviewView.h"
#include "platform/Background.h"
#include "support/EventWait.h"
#include "support/ScopedState.h"
#include "transfer/TransferQueue.h"

#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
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

// A permanent deletion of a big folder under way when the user quits: the
// quit does not wait for it, and the process ends soon after. It stops
// through its token before its next entry and puts the folder back under its
// own name, so nothing is left under the private name it works under, which
// the pane and ls hide. Two deletions of one pane, the second started while the
// first runs: the quit reaches the first too.
TEST(Quit, StopsEveryDeletionUnderWayWhichPutsItsFolderBackUnderItsName)
{
    AppFixture f;
    const std::string a = f.dir("A"), b = f.dir("B");
    const std::vector<std::string> bigs{"big1", "big2"};
    for (const std::string& big : bigs) {
        f.dir("A/" + big);
        for (int i = 0; i < 300; ++i)
            f.file(a + "/" + big + "/f" + std::to_string(i));
    }
    // Each deletion stops at its 51st removal (the folder's own first try,
    // then 49 files) and waits there until the quit has been asked for.
    std::mutex lock;
    std::map<std::string, int> removals;
    std::atomic<int> reached{0};
    std::atomic<bool> quitting{false};
    struct Release {
        std::atomic<bool>& flag;
        ~Release()
        {
            flag = true;
            flag.notify_all();
            Background::pool()->waitForDone();
        }
    } release{quitting};
    ScopedValue gate(TreeRemove::beforeRemove, std::function<void(const std::string&)>([&](const std::string& path) {
        if (!path.starts_with(a + "/"))
            return;
        const std::string big = path.substr(a.size() + 1, 4);
        {
            std::lock_guard guard(lock);
            if (++removals[big] != 51)
                return;
        }
        ++reached;
        reached.notify_all();
        quitting.wait(false);
    }));

    MainController& c = f.start({a, b});
    FilePane* left = c.tabSets()[0]->current();
    for (int started = 1; started <= 2; ++started) {
        selectNames(left, {bigs[size_t(started - 1)]});
        f.dialogs->answers.push_back({0, false});
        left->actions()->deleteSelected(true);
        ASSERT_TRUE(waitForEvents([&] { return reached.load() == started; }, 20000));
    }

    f.app->applicationWillTerminate();
    quitting = true;
    quitting.notify_all();
    ASSERT_TRUE(Background::pool()->waitForDone(30000));
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(a))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"big1", "big2"})) << "nothing is left under another name";
    for (const std::string& big : bigs) {
        int remaining = 0;
        for (int i = 0; i < 300; ++i)
            remaining += std::filesystem::exists(a + "/" + big + "/f" + std::to_string(i));
        EXPECT_EQ(remaining, 250) << big << ": the deletion went on after the quit";
    }
}

// An Extract Here under way when the user quits: the quit asks about it as
// about a transfer, and once "Quit" is answered the extraction stops through
// its token before its next block. Nothing is left under the archive's name,
// nothing is hidden, and the alert says where the part extracted is.
TEST(Quit, AsksAboutAnExtractHereUnderWayThenStopsItWithoutAFolderThatLooksFinished)
{
    AppFixture f;
    const std::string a = f.dir("A"), b = f.dir("B");
    std::vector<Member> members;
    for (int i = 0; i < 50; ++i)
        members.push_back(file("d/m" + std::to_string(i), "member " + std::to_string(i)));
    writeArchive(a + "/arch.tar", Kind::Pax, members);
    // The extraction waits after its tenth file until the quit has been asked for.
    std::atomic<int> blocks{0};
    std::atomic<bool> quitting{false};
    struct Release {
        std::atomic<bool>& flag;
        ~Release()
        {
            flag = true;
            flag.notify_all();
            Background::pool()->waitForDone();
        }
    } release{quitting};
    ScopedValue gate(ArchiveExtract::blockWritten, std::function<void(int64_t)>([&](int64_t) {
        if (++blocks != 10)
            return;
        blocks.notify_all();
        quitting.wait(false);
    }));

    MainController& c = f.start({a, b});
    FilePane* left = c.tabSets()[0]->current();
    selectNames(left, {"arch.tar"});
    left->archiveView()->extractHere();
    ASSERT_TRUE(waitForEvents([&] { return blocks.load() >= 10; }, 20000));

    f.dialogs->answers.push_back({1, false});
    EXPECT_FALSE(f.app->applicationShouldTerminate()) << "the extraction under way is asked about";
    ASSERT_EQ(f.dialogs->requests.size(), 1u);
    EXPECT_EQ(f.dialogs->requests[0].message, QStringLiteral("Des transferts sont en cours ou en attente."));
    f.dialogs->answers.push_back({0, false});
    EXPECT_TRUE(f.app->applicationShouldTerminate());
    f.app->applicationWillTerminate();
    quitting = true;
    quitting.notify_all();
    ASSERT_TRUE(Background::pool()->waitForDone(30000));
    EXPECT_EQ(blocks.load(), 10) << "the extraction went on after the quit";

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(a))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "arch.tar");
    EXPECT_TRUE(names[1].starts_with(ArchiveUnpack::kPrivatePrefix) && names[1].ends_with("-arch")) << names[1];
    for (const auto& entry : std::filesystem::recursive_directory_iterator(a))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    ASSERT_TRUE(waitForEvents([&] { return f.dialogs->requests.size() == 3; }, 20000));
    EXPECT_EQ(f.dialogs->requests[2].message, QStringLiteral("Extraction arrêtée"));
    EXPECT_TRUE(f.dialogs->requests[2].details.endsWith(QString::fromStdString(a + "/" + names[1])))
        << f.dialogs->requests[2].details.toStdString();
}

// Extract to the other pane from inside an archive extracts first, and queues
// its copy only then: the quit asks about the extraction under way too, and
// stops it, so no copy is queued and the other pane's folder gets nothing.
TEST(Quit, AsksAboutAnExtractionToTheOtherPaneUnderWayThenStopsIt)
{
    AppFixture f;
    const std::string a = f.dir("A"), b = f.dir("B");
    std::vector<Member> members;
    for (int i = 0; i < 50; ++i)
        members.push_back(file("d/m" + std::to_string(i), "member " + std::to_string(i)));
    writeArchive(a + "/arch.tar", Kind::Pax, members);
    std::atomic<int> blocks{0};
    std::atomic<bool> quitting{false};
    struct Release {
        std::atomic<bool>& flag;
        ~Release()
        {
            flag = true;
            flag.notify_all();
            Background::pool()->waitForDone();
        }
    } release{quitting};
    ScopedValue gate(ArchiveExtract::blockWritten, std::function<void(int64_t)>([&](int64_t) {
        if (++blocks != 10)
            return;
        blocks.notify_all();
        quitting.wait(false);
    }));

    MainController& c = f.start({a, b});
    FilePane* left = c.tabSets()[0]->current();
    c.setActive(left);
    ASSERT_TRUE(listedAfter(left, a + "/arch.tar", [&] { left->navigate(a + "/arch.tar", true, {}); }));
    selectNames(left, {"d"});
    left->archiveView()->extractOther();
    ASSERT_TRUE(waitForEvents([&] { return blocks.load() >= 10; }, 20000));

    f.dialogs->answers.push_back({1, false});
    EXPECT_FALSE(f.app->applicationShouldTerminate()) << "the extraction under way is asked about";
    ASSERT_EQ(f.dialogs->requests.size(), 1u);
    EXPECT_EQ(f.dialogs->requests[0].message, QStringLiteral("Des transferts sont en cours ou en attente."));
    f.dialogs->answers.push_back({0, false});
    EXPECT_TRUE(f.app->applicationShouldTerminate());
    f.app->applicationWillTerminate();
    quitting = true;
    quitting.notify_all();
    ASSERT_TRUE(Background::pool()->waitForDone(30000));
    EXPECT_EQ(blocks.load(), 10) << "the extraction went on after the quit";
    QCoreApplication::processEvents();
    EXPECT_TRUE(c.transferQueue()->jobs().empty());
    EXPECT_TRUE(std::filesystem::is_empty(b));
}

} // namespace
