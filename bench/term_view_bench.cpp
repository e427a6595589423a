// The terminal view on screen while `cat` of a large file runs in it: the time
// from the start of this program until the program in the terminal has ended
// and its last output is drawn, and the longest time the main thread was kept
// from its event loop meanwhile (a 1 ms timer notes every turn of the loop).
// Driven by run-term-view.sh, which times xterm doing the same beside it.
//
// usage: bench_term_view FILE COLUMNS ROWS
#include "terminal/TerminalView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// CPU time of the calling thread: a stretch the machine's other work steals
// from the main thread shows in the wall time but not here.
qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Time the thread spent ready to run but waiting for a CPU (the scheduler's
// statistics; 0 where the kernel keeps none).
qint64 queuedNs(int fd)
{
    char buffer[96];
    const ssize_t got = fd >= 0 ? ::pread(fd, buffer, sizeof buffer - 1, 0) : -1;
    if (got <= 0)
        return 0;
    buffer[got] = 0;
    long long run = 0, wait = 0;
    return std::sscanf(buffer, "%lld %lld", &run, &wait) == 2 ? wait : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FILE COLUMNS ROWS\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    const std::string file = argv[1];
    const int cols = std::atoi(argv[2]);
    const int rows = std::atoi(argv[3]);

    TerminalView view({"/bin/sh", "-c", "exec cat \"$0\"", file}, "/");
    view.resize(int(cols * view.cellWidth()) + 9, int(rows * view.cellHeight()) + 7);
    view.setWindowTitle(QStringLiteral("Tarvelo terminal bench"));
    view.show();

    const int schedstat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    QElapsedTimer loop;
    loop.start();
    qint64 lastCpu = threadCpuNs();
    qint64 lastQueued = queuedNs(schedstat);
    qint64 longestBlock = 0, blockCpu = 0, blockQueued = 0, longestBusy = 0;
    auto sample = [&] {
        const qint64 wall = loop.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        const qint64 queued = queuedNs(schedstat);
        if (wall > longestBlock) {
            longestBlock = wall;
            blockCpu = cpu - lastCpu;
            blockQueued = queued - lastQueued;
        }
        longestBusy = std::max(longestBusy, cpu - lastCpu);
        loop.restart();
        lastCpu = cpu;
        lastQueued = queued;
    };
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, sample);
    ticker.start();

    qint64 doneNs = 0;
    view.onExit = [&] {
        view.repaint();  // the last screen is on the display before the clock stops
        doneNs = sinceStart.nsecsElapsed();
        sample();
        QTimer::singleShot(0, &app, &QApplication::quit);
    };
    app.exec();
    std::printf("done_ms=%.1f block_ms=%.1f block_cpu_ms=%.1f block_queued_ms=%.1f busy_ms=%.1f grid=%dx%d\n",
                double(doneNs) / 1e6, double(longestBlock) / 1e6, double(blockCpu) / 1e6, double(blockQueued) / 1e6,
                double(longestBusy) / 1e6, view.screen.cols(), view.screen.rows());
    return doneNs > 0 ? 0 : 1;
}
