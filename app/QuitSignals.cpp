#include "app/QuitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// The handler may only write to a descriptor: the event loop does the rest.
int wakeFds[2] = {-1, -1};
} // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, wakeFds) != 0)
        return;
    notifier_ = new QSocketNotifier(wakeFds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char drained[16];
        while (::read(wakeFds[1], drained, sizeof drained) > 0) {
        }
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
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    for (int& fd : wakeFds)
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
}

void QuitSignals::handle(int)
{
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFds[0], &byte, 1);
}
