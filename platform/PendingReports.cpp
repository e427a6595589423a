/*
 * Counts reports under way and lets a caller wait in a nested event loop until none is left or the
 * time is up.
 */
#include "platform/PendingReports.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

namespace {

int pending = 0;
// Becomes null when the loop in await() is destroyed.
QPointer<QEventLoop> waiting;

} // namespace

namespace PendingReports {

void begin() { ++pending; }

void end()
{
    if (--pending == 0 && waiting)
        waiting->quit();
}

bool await(std::chrono::milliseconds bound)
{
    if (pending == 0)
        return true;
    QEventLoop loop;
    waiting = &loop;
    QTimer::singleShot(bound, &loop, &QEventLoop::quit);
    loop.exec();
    return pending == 0;
}

} // namespace PendingReports
