#pragma once

#include "platform/CancelToken.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <memory>
#include <type_traits>
#include <utility>

// The one way work leaves the main thread and comes back. The work runs on a
// thread pool and owns its data; what it returns reaches the main thread only
// while the object that asked for it lives and its cancel token is unset, so a
// closed pane or tool never sees a late answer. Work that can fail returns a
// Result<T> (core/Result.h): the failure comes back with its cause.
namespace Background {

struct Options {
    // Once cancelled: work not yet started is skipped, a result not yet
    // delivered is dropped.
    CancelTokenPtr token = nullptr;
    // Order among the work waiting on the same pool; higher goes first.
    int priority = 0;
    // A pool of the caller's (one that long walks must not fill); pool() when null.
    QThreadPool* pool = nullptr;
};

// The pool our work runs on when the caller names none. It is not Qt's global
// pool: Qt's painting splits large fills and image conversions across that one
// and waits for them, so a long listing there would hold a repaint back.
QThreadPool* pool();

// Runs `fn` on the main thread in a later pass of its event loop, if `owner`
// still exists then. Callable from any thread: `owner` is only watched.
template <class Owner, class Fn>
void post(const QPointer<Owner>& owner, Fn fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [owner, fn = std::move(fn)]() mutable {
            if (owner)
                fn();
        },
        Qt::QueuedConnection);
}

// The same with a plain pointer, which is taken at once: call it where `owner`
// is known to live (its own thread, or the application object itself).
template <class Fn>
void post(QObject* owner, Fn fn)
{
    post(QPointer<QObject>(owner), std::move(fn));
}

// Runs `work` on the pool, then `done` with its result (moved in) on the main
// thread, as `post` does. `work` and `done` are copied into the pool's queue.
template <class Work, class Done>
void run(QObject* owner, Work work, Done done, Options options = {})
{
    QThreadPool* pool = options.pool ? options.pool : Background::pool();
    pool->start(
        [weak = QPointer<QObject>(owner), token = options.token, work = std::move(work),
         done = std::move(done)]() mutable {
            if (isCancelled(token))
                return;
            using Value = std::invoke_result_t<Work&>;
            if constexpr (std::is_void_v<Value>) {
                work();
                post(weak, [token, done = std::move(done)]() mutable {
                    if (!isCancelled(token))
                        done();
                });
            } else {
                auto result = std::make_shared<std::decay_t<Value>>(work());
                post(weak, [token, result, done = std::move(done)]() mutable {
                    if (!isCancelled(token))
                        done(std::move(*result));
                });
            }
        },
        options.priority);
}

// Runs `work` on the pool with nothing to hand back at its end: it reports,
// if at all, through `post` as it goes.
template <class Work>
void start(Work work, Options options = {})
{
    QThreadPool* pool = options.pool ? options.pool : Background::pool();
    pool->start(
        [token = options.token, work = std::move(work)]() mutable {
            if (!isCancelled(token))
                work();
        },
        options.priority);
}

} // namespace Background
