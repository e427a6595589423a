#include "tools/TreeWalk.h"

#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class TreeWalkTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string root = dir.path().toStdString();

    void folder(const std::string& rel) { ASSERT_EQ(::mkdir((root + "/" + rel).c_str(), 0755), 0) << rel; }
    void file(const std::string& rel) { ::close(::open((root + "/" + rel).c_str(), O_WRONLY | O_CREAT, 0644)); }

    // Nearly everything below big/, in eight parts; a little beside it.
    void makeLopsided()
    {
        folder("big");
        for (int p = 0; p < 8; ++p) {
            folder("big/p" + std::to_string(p));
            folder("big/p" + std::to_string(p) + "/deep");
            for (int f = 0; f < 20; ++f)
                file("big/p" + std::to_string(p) + "/f" + std::to_string(f));
            file("big/p" + std::to_string(p) + "/deep/last");
        }
        folder("small");
        file("small/one");
        file("top");
        folder(".hidden");
        file(".hidden/inside");
        file("big/.dot");
    }
};

// Every item is visited once, a folder before its contents, hidden items and
// their contents not at all: the same items as the one-thread walk.
TEST_F(TreeWalkTest, ParallelWalkVisitsWhatTheSerialWalkVisits)
{
    makeLopsided();
    std::set<std::string> serial;
    ASSERT_TRUE(TreeWalk::walk(root, true, {}, [&](const DirWalk::Entry& e) {
        serial.insert(e.path);
        return true;
    }));
    for (unsigned threads : {1u, 4u}) {
        std::mutex lock;
        std::map<std::string, int> order;
        int next = 0;
        ASSERT_TRUE(TreeWalk::walkParallel(root, true, false, {}, threads, [&](const DirWalk::Entry& e, unsigned) {
            std::lock_guard guard(lock);
            EXPECT_TRUE(order.emplace(e.path, next++).second) << "twice: " << e.path;
            return true;
        }));
        std::set<std::string> parallel;
        for (const auto& [path, at] : order) {
            parallel.insert(path);
            const std::string parent = path.substr(0, path.rfind('/'));
            if (parent != root) {
                ASSERT_TRUE(order.contains(parent)) << path;
                EXPECT_LT(order[parent], at) << path;
            }
        }
        EXPECT_EQ(parallel, serial) << threads << " threads";
        EXPECT_FALSE(parallel.contains(root + "/.hidden/inside"));
        EXPECT_TRUE(parallel.contains(root + "/big/p7/deep/last"));
    }
}

// The parts of the one big folder are shared among the workers: a worker that
// meets a file there waits until another worker has met one too. A walk that
// gave the whole big folder to one worker would leave it waiting alone.
TEST_F(TreeWalkTest, OneBigFolderIsSharedAmongTheWorkers)
{
    makeLopsided();
    std::mutex lock;
    std::condition_variable met;
    std::set<unsigned> workersInBig;
    bool gaveUp = false;
    const std::string big = root + "/big/p";
    ASSERT_TRUE(TreeWalk::walkParallel(root, true, false, {}, 4, [&](const DirWalk::Entry& e, unsigned worker) {
        if (e.path.compare(0, big.size(), big) != 0 || S_ISDIR(e.st.st_mode))
            return true;
        std::unique_lock guard(lock);
        workersInBig.insert(worker);
        met.notify_all();
        // Bounded, and only once, so that a walk that does not share fails the
        // test instead of hanging it.
        if (!gaveUp && !met.wait_for(guard, std::chrono::seconds(10), [&] { return workersInBig.size() >= 2; }))
            gaveUp = true;
        return true;
    }));
    EXPECT_GE(workersInBig.size(), 2u);
}

TEST_F(TreeWalkTest, StoppingOrCancellingEndsTheWalk)
{
    makeLopsided();
    std::atomic<int> visited{0};
    // Many times over, since the workers left waiting when the walk stops
    // differ from one run to the next: every run must end.
    for (int run = 0; run < 50; ++run) {
        visited = 0;
        EXPECT_FALSE(TreeWalk::walkParallel(root, true, false, {}, 4, [&](const DirWalk::Entry&, unsigned) {
            return ++visited < 5 + run % 30;
        }));
        EXPECT_LT(visited.load(), 80);
    }
    auto token = std::make_shared<CancelToken>();
    token->cancel();
    visited = 0;
    EXPECT_FALSE(TreeWalk::walkParallel(root, true, false, token, 4, [&](const DirWalk::Entry&, unsigned) {
        ++visited;
        return true;
    }));
    EXPECT_EQ(visited.load(), 0);
    EXPECT_FALSE(TreeWalk::walkParallel(root + "/missing", true, false, {}, 4,
                                        [&](const DirWalk::Entry&, unsigned) { return true; }));
}

} // namespace
