#pragma once

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <memory>
#include <utility>

// Background work started by a pane's helpers: `work` runs on the global pool,
// `done` gets its result on the main thread, and only while `owner` exists (a
// closed pane drops the result).
namespace PaneWork {

template <class Work, class Done>
void run(QObject* owner, Work work, Done done)
{
    QPointer<QObject> weak(owner);
    QThreadPool::globalInstance()->start([weak, work = std::move(work), done = std::move(done)]() mutable {
        auto result = std::make_shared<decltype(work())>(work());
        QMetaObject::invokeMethod(
            qApp,
            [weak, result, done = std::move(done)]() mutable {
                if (weak)
                    done(*result);
            },
            Qt::QueuedConnection);
    });
}

} // namespace PaneWork
