// A program of its own for the end of detached work, which needs application
// objects made and destroyed and a process that ends. Prints what it sees, one
// line each; the test reads them and the exit status.
//   two-apps:  a first application object starts work held on a pipe and goes;
//              the work is answered then, and its answer must never run. A
//              second one, at the same address, starts its own work, whose
//              answer must come.
//   held-exit: work held in the kernel (a read of a pipe nobody writes) while
//              the process ends with exitProcess(5).
//   idle-exit: the same with every piece of work ended.
#include "platform/DetachedWork.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <cstdio>
#include <new>
#include <string>
#include <unistd.h>

namespace {

int argc = 1;
char name[] = "detached_work_probe";
char* argv[] = {name, nullptr};

// Says when it is destroyed: made after the work started, it is among the
// first static objects an exit destroys.
struct Watched {
    ~Watched()
    {
        std::printf("static objects destroyed\n");
        std::fflush(stdout);
    }
};

// Blocks until a byte or the end comes through `fd`, as a read on a mount
// that stopped answering does until it answers.
void waitOn(int fd)
{
    char byte;
    while (::read(fd, &byte, 1) < 0) {
    }
}

bool turnLoopUntil(const bool& done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done;
}

int twoApps()
{
    alignas(QCoreApplication) unsigned char slot[sizeof(QCoreApplication)];
    int held[2];
    if (::pipe(held) != 0)
        return 2;
    // Both owners outlive the application objects: only the application's end
    // stands between an answer and its owner.
    QObject firstOwner;
    QObject secondOwner;
    bool firstAnswered = false;
    bool secondAnswered = false;
    auto* first = new (slot) QCoreApplication(argc, argv);
    DetachedWork::run(
        &firstOwner,
        [in = held[0]] {
            waitOn(in);
            return 1;
        },
        [&firstAnswered](int) { firstAnswered = true; });
    first->~QCoreApplication();
    ::close(held[1]); // the held work is answered after its application object is gone
    if (!DetachedWork::waitForIdle(10000))
        return 3;
    ::close(held[0]);

    auto* second = new (slot) QCoreApplication(argc, argv);
    DetachedWork::run(&secondOwner, [] { return 2; }, [&secondAnswered](int) { secondAnswered = true; });
    turnLoopUntil(secondAnswered, 10000);
    std::printf("second answered: %s\n", secondAnswered ? "yes" : "no");
    std::printf("first answered: %s\n", firstAnswered ? "yes" : "no");
    second->~QCoreApplication();
    return 0;
}

[[noreturn]] void exitWith(bool held)
{
    int never[2];
    if (::pipe(never) != 0)
        std::_Exit(2);
    DetachedWork::launch([in = never[0]] { waitOn(in); });
    if (!held) {
        ::close(never[1]);
        if (!DetachedWork::waitForIdle(10000))
            std::_Exit(3);
    }
    static Watched watched;
    std::printf("work running: %d\n", DetachedWork::running());
    DetachedWork::exitProcess(5);
}

} // namespace

int main(int count, char** args)
{
    const std::string mode = count > 1 ? args[1] : "";
    if (mode == "two-apps")
        return twoApps();
    if (mode == "held-exit" || mode == "idle-exit")
        exitWith(mode == "held-exit");
    std::fprintf(stderr, "usage: detached_work_probe two-apps|held-exit|idle-exit\n");
    return 2;
}
