#include "support/EventWait.h"
#include "AppFixture.h"
#include "app/MainController.h"
#include "app/MainWindow.h"
#include "app/SingleInstance.h"
#include "core/Settings.h"
#include "core/Sys.h"
#include "pane/FilePane.h"
#include "pane/PaneModel.h"
#include "pane/PaneTable.h"
#include "pane/PaneTabs.h"
#include "platform/Background.h"
#include "platform/DetachedWork.h"

#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <future>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

// How long one slow status read takes.
constexpr int slowReadMs = 200;

// Status reads of paths under the slow places take slowReadMs each, as on a
// server that answers slowly; a read made on the main thread is counted. A read
// on another thread ends only once the main thread has turned its event loop
// meanwhile: a main thread that waits for the read never does, and is counted
// as held (after a long guard, so the test ends).
struct SlowStatus {
    std::vector<std::string> places;
    std::atomic<int> onMain{0};
    std::atomic<int> held{0};
    std::atomic<int> reads{0};
    SlowStatus(std::vector<std::string> slow) : places(std::move(slow))
    {
        Background::pool()->waitForDone();
        DetachedWork::waitForIdle(30000);
        const QThread* mainThread = QThread::currentThread();
        Sys::beforeStatusRead = [this, mainThread](const std::string& path) {
            for (const std::string& place : places)
                if (path.compare(0, place.size(), place) == 0) {
                    ++reads;
                    if (QThread::currentThread() == mainThread) {
                        ++onMain;
                        return;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(slowReadMs));
                    auto turned = std::make_shared<std::promise<void>>();
                    std::future<void> seen = turned->get_future();
                    QMetaObject::invokeMethod(qApp, [turned] { turned->set_value(); }, Qt::QueuedConnection);
                    if (seen.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
                        ++held;
                    return;
                }
        };
    }
    ~SlowStatus()
    {
        // Reads still under way wait for a turn of the loop.
        while (!Background::pool()->waitForDone(10) || !DetachedWork::waitForIdle(10))
            QCoreApplication::processEvents();
        Sys::beforeStatusRead = nullptr;
    }
};

bool restored(MainController& c)
{
    return waitForEvents([&] { return c.tabsRestored(); }, 10000);
}

} // namespace

TEST(MainThreadStatus, ASlowFolderNeverHoldsTheMainThread)
{
    AppFixture f;
    const std::string root = f.root;
    const std::string slow = root + "/slow";
    const std::string fast = root + "/fast";
    const std::string link = fast + "/into-slow";
    ::mkdir(slow.c_str(), 0755);
    ::mkdir((slow + "/deeper").c_str(), 0755);
    ::mkdir(fast.c_str(), 0755);
    std::ofstream(slow + "/data.bin") << "data";
    ::symlink(slow.c_str(), link.c_str());
    ::symlink((slow + "/data.bin").c_str(), (fast + "/data-link").c_str());

    // A saved tab on the slow folder, and the slow folder as a launch argument.
    Settings::set(QStringLiteral("LeftTabs"), QStringList{QString::fromStdString(slow)});
    Settings::set(QStringLiteral("RightTabs"), QStringList{QString::fromStdString(fast)});
    SlowStatus status({slow, link});
    MainController c({slow + "/deeper"});
    // The saved tab and the argument are read while the window is up: each
    // read is slow, none of them is made on the main thread.
    ASSERT_TRUE(restored(c));
    FilePane* left = c.tabSets()[0]->current();
    FilePane* right = c.tabSets()[1]->current();
    ASSERT_TRUE(waitForEvents([&] { return left->path() == slow + "/deeper" && right->path() == fast; }, 10000));
    EXPECT_EQ(status.onMain.load(), 0);
    // The window's first paint (fonts, icons) is start-up, done before the clock runs.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c.window()));
    c.window()->repaint();
    QTemporaryDir socketDir;
    SingleInstance first(socketDir.filePath(QStringLiteral("s")));
    ASSERT_TRUE(first.listen());
    first.onFolders = [&](const std::vector<std::string>& folders) { c.openFolders(folders); };
    // From here on: the hand-over, the navigation and the painting.

    // A second start hands the slow folder over.
    std::atomic<int> handed{-1};
    std::thread second([&] {
        SingleInstance client(socketDir.filePath(QStringLiteral("s")));
        handed = client.handOver({slow}) == SingleInstance::HandOver::accepted ? 1 : 0;
    });
    ASSERT_TRUE(waitForEvents([&] { return handed.load() != -1 && left->path() == slow; }, 10000));
    second.join();

    // Into the slow folder through a local link, then the link's checksum cell painted.
    right->navigate(link, true, {});
    ASSERT_TRUE(waitForEvents([&] { return right->path() == link; }, 10000));
    right->navigate(fast, true, {});
    ASSERT_TRUE(waitForEvents([&] { return right->path() == fast && right->shown().size() == 2; }, 10000));
    right->table()->setColumnHidden(PaneModel::Checksum, false);
    right->table()->viewport()->repaint();
    right->grab();

    EXPECT_GT(status.reads.load(), 0); // the seam was reached
    // No status read was made on the main thread, nor waited for there.
    EXPECT_EQ(status.onMain.load(), 0);
    EXPECT_EQ(status.held.load(), 0);
    for (const char* key : {"LeftTabs", "RightTabs"})
        Settings::set(QString::fromLatin1(key), QVariant());
}
