/*
 * Starts the media library once on a worker and holds back callbacks until that start has ended.
 * The state moves from idle through starting to started, and start() acts only in idle, so
 * repeated calls share one start. All of it lives in a single record that the main thread alone
 * touches, which is why there is no lock.
 */
#include "viewer/MediaBackend.h"

#include "platform/Background.h"

#include <QCoreApplication>
#include <QMediaFormat>
#include <QPointer>
#include <utility>
#include <vector>

namespace {

enum class State { idle, starting, started };

struct Waiter {
    QPointer<QObject> owner;
    std::function<void()> ready;
};

// Main thread only: the worker reports back through Background.
struct Startup {
    State state = State::idle;
    std::vector<Waiter> waiters;
    std::function<void()> starter;
    // Tells a start made before a reset from the current one.
    quint64 generation = 0;
};

Startup& startup()
{
    static Startup s;
    return s;
}

void finished(quint64 generation)
{
    Startup& s = startup();
    // A reset raises the number while an older start may still be running: a start made as 0 that
    // ends when the number is 1 must not mark the library started.
    if (generation != s.generation)
        return;
    // Set before the callbacks run, so that a whenStarted() made inside one of them is answered at
    // once instead of queued.
    s.state = State::started;
    // A waiter may open another viewer, which adds to the list.
    std::vector<Waiter> waiters = std::exchange(s.waiters, {});
    for (Waiter& w : waiters)
        if (w.owner)
            w.ready();
}

} // namespace

void MediaBackend::startLibrary()
{
    (void)QMediaFormat().supportedFileFormats(QMediaFormat::Decode);
}

void MediaBackend::start()
{
    Startup& s = startup();
    if (s.state != State::idle)
        return;
    s.state = State::starting;
    const quint64 generation = s.generation;
    // The worker gets its own copy, because a reset may replace the stored function meanwhile.
    std::function<void()> starter = s.starter ? s.starter : startLibrary;
    Background::run(
        QCoreApplication::instance(), [starter] { starter(); }, [generation] { finished(generation); });
}

void MediaBackend::whenStarted(QObject* owner, std::function<void()> ready)
{
    Startup& s = startup();
    if (s.state == State::started) {
        ready();
        return;
    }
    s.waiters.push_back({owner, std::move(ready)});
    start();
}

bool MediaBackend::started() { return startup().state == State::started; }

void MediaBackend::resetForTesting(std::function<void()> starter)
{
    Startup& s = startup();
    ++s.generation;
    s.state = State::idle;
    s.waiters.clear();
    s.starter = std::move(starter);
}
