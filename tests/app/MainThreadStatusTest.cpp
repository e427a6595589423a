#include "support/EventWait.h"
#include "app/MainController.h"
#include "app/SingleInstance.h"
#include "core/Settings.h"
#include "core/Sys.h"
#include "pane/FilePane.h"
#include "pane/PaneModel.h"
#include "pane/PaneTable.h"
#include "pane/PaneTabs.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Status reads of paths under the slow places take 200 ms each, as on a server
// that answers slowly; a read made on the main thread is counted.
struct SlowStatus {
    std::vector<std::string> places;
    std::atomic<int> onMain{0};
    std::atomic<int> reads{0};
    SlowStatus(std::vector<std::string> slow) : places(std::move(slow))
    {
        QThreadPool::globalInstance()->waitForDone();
        const QThread* mainThread = QThread::currentThread();
        Sys::beforeStatusRead = [this, mainThread](const std::string& path) {
            for (const std::string& place : places)
                if (path.compare(0, place.size(), place) == 0) {
                    ++reads;
                    if (QThread::currentThread() == mainThread)
                        ++onMain;
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    return;
                }
        };
    }
    ~SlowStatus()
    {
        QThreadPool::globalInstance()->waitForDone();
        Sys::beforeStatusRead = nullptr;
    }
};

// The longest time the main thread went without turning its event loop.
struct BlockMeter {
    QTimer tick;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    BlockMeter()
    {
        clock.start();
        tick.setInterval(2);
        QObject::connect(&tick, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        tick.start();
    }
};

bool restored(MainController& c)
{
    return waitForEvents([&] { return c.tabsRestored(); }, 10000);
}

} // namespace

TEST(MainThreadStatus, ASlowFolderNeverHoldsTheMainThread)
{
    for (const char* key : {"LeftTabs", "LeftTab", "RightTabs", "RightTab", "Panes", "TarveloMain", "TarveloPanes"})
        Settings::set(QString::fromLatin1(key), QVariant());
    QTemporaryDir tmp;
    const std::string root = tmp.path().toStdString();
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
    // read takes 200 ms, none of them on the main thread.
    ASSERT_TRUE(restored(c));
    FilePane* left = c.tabSets()[0]->current();
    FilePane* right = c.tabSets()[1]->current();
    ASSERT_TRUE(waitForEvents([&] { return left->currentPath == slow + "/deeper" && right->currentPath == fast; }, 10000));
    EXPECT_EQ(status.onMain.load(), 0);
    // From here on the event loop is timed (the panes are built: what is left
    // is the hand-over, the navigation and the painting).
    BlockMeter meter;

    // A second start hands the slow folder over.
    QTemporaryDir socketDir;
    SingleInstance first(socketDir.filePath(QStringLiteral("s")));
    ASSERT_TRUE(first.listen());
    first.onFolders = [&](const std::vector<std::string>& folders) { c.openFolders(folders); };
    std::atomic<int> handed{-1};
    std::thread second([&] {
        SingleInstance client(socketDir.filePath(QStringLiteral("s")));
        handed = client.handOver({slow}) ? 1 : 0;
    });
    ASSERT_TRUE(waitForEvents([&] { return handed.load() != -1 && left->currentPath == slow; }, 10000));
    second.join();

    // Into the slow folder through a local link, then the link's checksum cell painted.
    right->navigate(link, true, {});
    ASSERT_TRUE(waitForEvents([&] { return right->currentPath == link; }, 10000));
    right->navigate(fast, true, {});
    ASSERT_TRUE(waitForEvents([&] { return right->currentPath == fast && right->shown().size() == 2; }, 10000));
    right->table->setColumnHidden(PaneModel::Checksum, false);
    right->table->viewport()->repaint();
    right->grab();

    EXPECT_GT(status.reads.load(), 0); // the seam was reached
    EXPECT_EQ(status.onMain.load(), 0);
    EXPECT_LT(meter.longest, 50) << "the main thread was held for " << meter.longest << " ms";
    for (const char* key : {"LeftTabs", "RightTabs"})
        Settings::set(QString::fromLatin1(key), QVariant());
}
