#pragma once

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

// Runs the event loop until `done` holds; false after `ms` milliseconds (a guard
// against a hang, not a measure of speed). Each slice waits for events for up to
// 5 ms, so background results posted to the main thread and socket notifiers are
// delivered while the test waits.
inline bool waitForEvents(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}
