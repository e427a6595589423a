#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <utility>

namespace Platform {

// Runs `fn` later on the thread of `context` (the main thread for widgets). The
// call is dropped if `context` is destroyed first, so a background result never
// reaches a pane or tool that has closed.
template <class Fn>
void runOnMain(QObject* context, Fn&& fn)
{
    QMetaObject::invokeMethod(context, std::forward<Fn>(fn), Qt::QueuedConnection);
}

// Runs `fn` on the thread of `context` and waits for it. Never call it from that
// thread: it would wait on itself, so in that case the call runs directly.
template <class Fn>
void runOnMainBlocking(QObject* context, Fn&& fn)
{
    if (QThread::currentThread() == context->thread())
        fn();
    else
        QMetaObject::invokeMethod(context, std::forward<Fn>(fn), Qt::BlockingQueuedConnection);
}

inline bool isMainThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace Platform
