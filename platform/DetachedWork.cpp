#include "platform/DetachedWork.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace DetachedWork {

namespace {

// Never freed: a thread may still read it while the program ends.
struct Guard {
    std::mutex lock;
    std::condition_variable changed;
    int running = 0;
    // Where answers are handed to the main thread: made with the first work
    // an application object starts, deleted as that object goes, with the
    // answers it has not run yet. While there is none, answers are dropped. A
    // worker never reads the application object itself, which goes in steps.
    QObject* receiver = nullptr;
};

Guard& guard()
{
    static Guard* const shared = new Guard;
    return *shared;
}

// Runs as the application object goes, before it is gone.
void closeReceiver()
{
    Guard& g = guard();
    QObject* last = nullptr;
    {
        const std::lock_guard lock(g.lock);
        std::swap(last, g.receiver);
    }
    delete last;
}

} // namespace

bool postToMain(std::function<void()> fn)
{
    Guard& g = guard();
    const std::lock_guard lock(g.lock);
    if (!g.receiver)
        return false;
    QMetaObject::invokeMethod(g.receiver, std::move(fn), Qt::QueuedConnection);
    return true;
}

void launch(std::function<void()> body)
{
    Guard& g = guard();
    {
        const std::lock_guard lock(g.lock);
        if (!g.receiver)
            if (const QCoreApplication* app = QCoreApplication::instance()) {
                g.receiver = new QObject;
                g.receiver->moveToThread(app->thread());
                qAddPostRoutine(closeReceiver);
            }
        ++g.running;
    }
    auto finished = [&g] {
        const std::lock_guard lock(g.lock);
        --g.running;
        g.changed.notify_all();
    };
    try {
        std::thread([body = std::move(body), finished]() mutable {
            body();
            body = nullptr;
            finished();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the answer never comes, as from a server that
        // never answers, and nothing waits for it.
        finished();
    }
}

void exitProcess(int code)
{
    if (running() > 0) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    std::exit(code);
}

int running()
{
    Guard& g = guard();
    const std::lock_guard lock(g.lock);
    return g.running;
}

bool waitForIdle(int ms)
{
    Guard& g = guard();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    const QCoreApplication* app = QCoreApplication::instance();
    const bool onMain = app && QThread::currentThread() == app->thread();
    std::unique_lock lock(g.lock);
    while (g.running > 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (onMain) {
            // The work may wait for an answer of the main thread's.
            lock.unlock();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            lock.lock();
        } else {
            g.changed.wait_for(lock, std::chrono::milliseconds(5));
        }
    }
    return true;
}

} // namespace DetachedWork
