#include "platform/Background.h"

#include <QMutex>
#include <utility>

namespace Background {

namespace {

QBasicMutex guard;
QThreadPool* created = nullptr;

// Runs as the application object goes: what is still queued or running ends
// before the objects its answers would reach are gone, as with Qt's own pool.
void finish()
{
    QThreadPool* last = nullptr;
    {
        const QMutexLocker lock(&guard);
        std::swap(last, created);
    }
    delete last; // waits for the running work
}

} // namespace

QThreadPool* pool()
{
    const QMutexLocker lock(&guard);
    if (!created) {
        created = new QThreadPool;
        qAddPostRoutine(finish);
    }
    return created;
}

} // namespace Background
