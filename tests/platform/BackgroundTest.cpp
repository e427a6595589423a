/*
 * Checks that background work hands its result back to the main thread, that results are dropped
 * with their owner or cancel token, and that a descriptor holder closes exactly what it owns. The
 * background tests pass a work callable and usually a done callable, then turn the event loop
 * through waitForEvents, since done callbacks and posted calls run there. Where order matters, a
 * pool of one thread is blocked by a spinning job until a release flag is set. Flags touched by
 * pool threads are atomic, while those written only in callbacks on the main thread are plain.
 */
#include "platform/Background.h"
#include "platform/UniqueFd.h"
#include "support/EventWait.h"

#include <QObject>
#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <atomic>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// True when `fd` is an open descriptor of this process.
bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(Background, TheResultComesBackMovedOnTheMainThread)
{
    QObject owner;
    std::atomic<bool> workOffMain{false};
    bool doneOnMain = false;
    // A move-only result: a copy anywhere between the work and the callback would not compile.
    std::unique_ptr<std::string> got;
    Background::run(
        &owner,
        [&] {
            workOffMain = QThread::currentThread() != owner.thread();
            return std::make_unique<std::string>("listing");
        },
        [&](std::unique_ptr<std::string> result) {
            doneOnMain = QThread::currentThread() == owner.thread();
            got = std::move(result);
        });
    ASSERT_TRUE(waitForEvents([&] { return got != nullptr; }, 10000));
    EXPECT_TRUE(workOffMain);
    EXPECT_TRUE(doneOnMain);
    EXPECT_EQ(*got, "listing");
}

TEST(Background, VoidWorkStillReportsItsEnd)
{
    QObject owner;
    std::atomic<int> ran{0};
    bool done = false;
    Background::run(&owner, [&] { ++ran; }, [&] { done = true; });
    ASSERT_TRUE(waitForEvents([&] { return done; }, 10000));
    EXPECT_EQ(ran, 1);
}

// The result of an owner that is gone, or of a cancelled token, never arrives;
// work cancelled before it started does not run at all. A marker job queued
// after the dropped one on a one-thread pool tells when the drop has happened.
TEST(Background, ResultsDropWithTheirOwnerOrTheirToken)
{
    enum class Stop { ownerGone, cancelledWhileRunning, cancelledBeforeStart };
    for (Stop stop : {Stop::ownerGone, Stop::cancelledWhileRunning, Stop::cancelledBeforeStart}) {
        SCOPED_TRACE(int(stop));
        QThreadPool pool;
        pool.setMaxThreadCount(1);
        QObject keeper;
        // A raw pointer, because the ownerGone case must destroy the owner while its work is still
        // running.
        auto* owner = new QObject;
        auto token = std::make_shared<CancelToken>();
        std::atomic<bool> release{false};
        std::atomic<int> started{0};
        if (stop == Stop::cancelledBeforeStart) {
            // Holds the pool's one thread until the token is set.
            pool.start([&] {
                while (!release)
                    QThread::msleep(1);
            });
        }
        int delivered = 0;
        Background::run(
            owner,
            [&] {
                ++started;
                while (stop != Stop::cancelledBeforeStart && !release)
                    QThread::msleep(1);
                return 5;
            },
            [&](int) { ++delivered; }, {token, 0, &pool});
        // The drop must hit work that is already running. In the cancelledBeforeStart case the
        // pool's thread is still held, so waiting here would never end.
        if (stop != Stop::cancelledBeforeStart)
            while (started == 0)
                QThread::msleep(1);
        if (stop == Stop::ownerGone)
            delete std::exchange(owner, nullptr);
        else
            token->cancel();
        // Set only after the drop. Released earlier, the held thread could start the job before
        // the token is cancelled, and started would be 1 instead of 0.
        release = true;
        bool marker = false;
        Background::run(&keeper, [] { return 0; }, [&](int) { marker = true; }, {nullptr, 0, &pool});
        ASSERT_TRUE(waitForEvents([&] { return marker; }, 10000));
        EXPECT_EQ(delivered, 0);
        EXPECT_EQ(started, stop == Stop::cancelledBeforeStart ? 0 : 1);
        // Null after the ownerGone case, where the exchange cleared it, so this deletes nothing
        // there.
        delete owner;
    }
}

TEST(Background, StartedWorkRunsOnThePoolUnlessCancelledFirst)
{
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    std::atomic<int> ran{0};
    auto cancelled = std::make_shared<CancelToken>();
    cancelled->cancel();
    Background::start([&] { ++ran; }, {cancelled, 0, &pool});
    // Adds 10 where the cancelled job would add 1, so the sum tells which ran: 10 for this one
    // alone, 11 for both.
    Background::start([&] { ran += 10; }, {nullptr, 0, &pool});
    pool.waitForDone();
    EXPECT_EQ(ran, 10);
}

TEST(Background, AHigherPriorityRunsFirstOnABusyPool)
{
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    QObject owner;
    std::atomic<bool> release{false};
    // Keeps the only thread busy so that both jobs are queued before either can be picked.
    pool.start([&] {
        while (!release)
            QThread::msleep(1);
    });
    std::vector<int> order;
    // The lower priority is queued first, so plain queue order would give 0, 5 and only the
    // priority can give 5, 0.
    for (int priority : {0, 5})
        Background::run(&owner, [priority] { return priority; }, [&](int p) { order.push_back(p); },
                        {nullptr, priority, &pool});
    release = true;
    ASSERT_TRUE(waitForEvents([&] { return order.size() == 2; }, 10000));
    EXPECT_EQ(order, (std::vector<int>{5, 0}));
}

TEST(Background, PostedCallsRunOnTheMainThreadAndDropWithTheirOwner)
{
    QObject owner;
    bool ran = false;
    // The weak pointer is made here on the main thread, while the owner surely exists; the worker
    // only passes it on.
    std::thread worker([&, weak = QPointer<QObject>(&owner)] {
        Background::post(weak, [&] { ran = QThread::currentThread() == owner.thread(); });
    });
    worker.join();
    ASSERT_TRUE(waitForEvents([&] { return ran; }, 10000));

    int calls = 0;
    auto* doomed = new QObject;
    std::thread late([&, weak = QPointer<QObject>(doomed)] { Background::post(weak, [&] { ++calls; }); });
    late.join();
    // The call has been posted but the event loop has not turned since, so it is still pending
    // when its owner goes.
    delete doomed;
    bool after = false;
    // Posted after the dropped call, so once this one has run, the earlier one has had its turn.
    Background::post(&owner, [&] { after = true; });
    ASSERT_TRUE(waitForEvents([&] { return after; }, 10000));
    EXPECT_EQ(calls, 0);
}

TEST(UniqueFd, ClosesOnEveryWayOutAndHandsOverOnMove)
{
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    const int readEnd = pipeEnds[0];
    const int writeEnd = pipeEnds[1];
    try {
        UniqueFd held(readEnd);
        // Leaves the scope by an exception, so only the destructor can close the read end.
        throw std::runtime_error("fails midway");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(isOpen(readEnd));

    UniqueFd first(writeEnd);
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.get(), writeEnd);
    {
        UniqueFd third;
        // Ownership moves on to the inner object, whose end of scope closes the descriptor while
        // the outer holders still exist.
        third = std::move(second);
        EXPECT_TRUE(isOpen(writeEnd));
    }
    EXPECT_FALSE(isOpen(writeEnd));

    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    UniqueFd kept(pipeEnds[0]);
    // After a release the caller owns the descriptor, hence the close by hand below.
    const int given = kept.release();
    EXPECT_FALSE(kept.valid());
    EXPECT_TRUE(isOpen(given));
    ::close(given);
    UniqueFd closing(pipeEnds[1]);
    EXPECT_EQ(closing.close(), 0);
    EXPECT_FALSE(isOpen(pipeEnds[1]));
    // Closing again with nothing held also reports success.
    EXPECT_EQ(closing.close(), 0);
}

} // namespace
