#include "terminal/ChildReaper.h"

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// True once the child is gone: reaped now, or not ours to wait for.
bool tryReap(pid_t pid)
{
    for (;;) {
        const pid_t r = waitpid(pid, nullptr, WNOHANG);
        if (r == pid)
            return true;
        if (r == 0)
            return false;
        if (errno != EINTR)
            return true;
    }
}

// Where the kernel cannot hand out a process descriptor, poll with a gently
// growing interval.
void poll(pid_t pid, int intervalMs)
{
    QTimer::singleShot(intervalMs, [pid, intervalMs] {
        if (!tryReap(pid))
            poll(pid, std::min(intervalMs * 2, 1000));
    });
}

} // namespace

void ChildReaper::reapWhenExited(pid_t pid)
{
    if (pid <= 0 || tryReap(pid))
        return;
    // A pidfd (always close-on-exec) becomes readable when the process exits.
    const int fd = int(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        poll(pid, 10);
        return;
    }
    // Owned by the application object, so a watch still open at exit goes with it.
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, fd, pid] {
        if (!tryReap(pid))
            return;
        notifier->setEnabled(false);
        notifier->deleteLater();
        ::close(fd);
    });
}
