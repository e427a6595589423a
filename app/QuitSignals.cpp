#include "app/QuitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// The handler may only write to a descriptor: the event loop does the rest.
// The pair is made once and never closed, so the handler, whichever thread
// runs it and whenever, never writes to a descriptor that names something else.
int wakeFds[2] = {-1, -1};
} // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent)
{
    if (wakeFds[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, wakeFds) != 0)
        return;
    notifier_ = new QSocketNotifier(wakeFds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char drained[16];
        while (::read(wakeFds[1], drained, sizeof drained) > 0) {
        }
        if (quitBegun && quitBegun())
            return;
        if (deciding_ && onRepeat) {
            onRepeat();
            return;
        }
        // The quit closes the windows at once, which may ask about running
        // transfers: a signal that comes while that question is open lands here.
        deciding_ = true;
        QCoreApplication::quit();
        deciding_ = false;
    });
    struct sigaction action {};
    action.sa_handler = &QuitSignals::handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    // Nothing reads the pair any more; the handler's writes fail once it is full.
    delete notifier_;
    notifier_ = nullptr;
}

void QuitSignals::handle(int)
{
    // The thread it interrupts may be about to read errno.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFds[0], &byte, 1);
    errno = saved;
}
