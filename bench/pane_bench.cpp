// Navigates a file pane to a folder until its rows are sorted and its status
// line is set, and times `ls -l DIR > /dev/null` on the same folder in the same
// run. While the pane loads, a 1 ms timer measures the longest stretch during
// which the main thread did not get back to its event loop.
#include "core/Settings.h"
#include "pane/FilePane.h"
#include "pane/StatusLabel.h"

#include "bench/ShellTimer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <vector>


namespace {

double runLs(const char* dir)
{
    return timeShell(std::string("ls -l '") + dir + "' > /dev/null");
}

struct PaneRun {
    double ms = 0;
    double longestBlockMs = 0; // wall time between two turns of the event loop
    double longestBusyMs = 0;  // the most CPU time the main thread used in one such stretch
    double blockCpuMs = 0;     // the longest stretch: the main thread's own CPU time
    double blockQueuedMs = 0;  // and its time ready to run but waiting for a CPU
    size_t rows = 0;
    double resortMs = 0;
    double filterMs = 0;
};

// CPU time of the calling thread: a stretch the machine's other work steals
// from the main thread shows in the wall time but not here.
qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Time the calling thread spent ready to run but waiting for a CPU, from the
// scheduler's statistics (0 where the kernel does not keep them). The rest of a
// stretch that is neither its own CPU time nor this, it slept (a lock, a disk
// write, a page fault), or, in a virtual machine, its CPU was lent elsewhere by
// the host (steal time).
class QueueTime {
public:
    QueueTime() : fd_(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}
    ~QueueTime()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    qint64 ns() const
    {
        char buffer[96];
        const ssize_t got = fd_ >= 0 ? ::pread(fd_, buffer, sizeof buffer - 1, 0) : -1;
        if (got <= 0)
            return 0;
        buffer[got] = 0;
        long long run = 0, wait = 0;
        return std::sscanf(buffer, "%lld %lld", &run, &wait) == 2 ? wait : 0;
    }

private:
    int fd_;
};

PaneRun runPane(const char* dir)
{
    FilePane pane;
    pane.resize(1000, 700);
    pane.show();
    QApplication::processEvents();
    PaneRun run;
    QElapsedTimer since;
    qint64 lastTick = 0;
    qint64 lastCpu = threadCpuNs();
    const QueueTime queue;
    qint64 lastQueued = queue.ns();
    QTimer tick;
    tick.setInterval(1);
    auto sample = [&] {
        const qint64 now = since.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        const qint64 queued = queue.ns();
        if (double(now - lastTick) / 1e6 > run.longestBlockMs) {
            run.longestBlockMs = double(now - lastTick) / 1e6;
            run.blockCpuMs = double(cpu - lastCpu) / 1e6;
            run.blockQueuedMs = double(queued - lastQueued) / 1e6;
        }
        run.longestBusyMs = std::max(run.longestBusyMs, double(cpu - lastCpu) / 1e6);
        lastTick = now;
        lastCpu = cpu;
        lastQueued = queued;
    };
    QObject::connect(&tick, &QTimer::timeout, sample);
    bool done = false;
    QObject::connect(&pane, &FilePane::listingApplied, [&] { done = true; });
    QElapsedTimer timer;
    timer.start();
    since.start();
    lastCpu = threadCpuNs();
    lastQueued = queue.ns();
    tick.start();
    pane.navigate(dir, true);
    while (!done)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    run.ms = double(timer.nsecsElapsed()) / 1e6;
    // Whatever the last event held up counts too: let the timer see it.
    QApplication::processEvents();
    sample();
    tick.stop();
    run.rows = pane.shown().size();
    // A click on a header and a filter keystroke re-sort on the main thread.
    QElapsedTimer resort;
    resort.start();
    pane.setSort(QStringLiteral("date"), false);
    run.resortMs = double(resort.nsecsElapsed()) / 1e6;
    resort.restart();
    pane.filterText = QStringLiteral("*9.jpg");
    pane.refilterKeeping();
    run.filterMs = double(resort.nsecsElapsed()) / 1e6;
    if (pane.statusLabel->fullText().isEmpty())
        std::fprintf(stderr, "status line not set\n");
    pane.shutdown();
    return run;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_pane DIR [RUNS]\n");
        return 2;
    }
    QApplication app(argc, argv);
    QTemporaryDir settings;
    Settings::useStore(settings.filePath(QStringLiteral("settings.json")));
    const char* dir = argv[1];
    const int runs = std::max(5, argc > 2 ? std::atoi(argv[2]) : 7);

    runPane(dir); // warm the caches for both sides
    runLs(dir);
    std::vector<double> paneMs, lsMs, ratios, resortMs, filterMs;
    double worstBlock = 0, worstBusy = 0, worstBlockCpu = 0, worstBlockQueued = 0;
    size_t rows = 0;
    // Pair by pair, the order swapped at each pair, so neither side always meets
    // the caches the other left.
    for (int i = 0; i < runs; ++i) {
        const double lsFirst = i % 2 == 1 ? runLs(dir) : 0;
        const PaneRun run = runPane(dir);
        const double ls = i % 2 == 1 ? lsFirst : runLs(dir);
        paneMs.push_back(run.ms);
        if (run.longestBlockMs > worstBlock) {
            worstBlock = run.longestBlockMs;
            worstBlockCpu = run.blockCpuMs;
            worstBlockQueued = run.blockQueuedMs;
        }
        worstBusy = std::max(worstBusy, run.longestBusyMs);
        rows = run.rows;
        resortMs.push_back(run.resortMs);
        filterMs.push_back(run.filterMs);
        lsMs.push_back(ls);
        ratios.push_back(run.ms / ls);
    }
    const double p = median(paneMs), l = median(lsMs);
    std::printf("pane load of %zu rows: tarvelo %.1f ms, ls -l %.1f ms, ratio min %.2f median %.2f over %d pairs "
                "(target <= 2)\n",
                rows, p, l, *std::min_element(ratios.begin(), ratios.end()), median(ratios), runs);
    std::printf("longest main-thread block during the loads: %.1f ms wall, %.1f ms of its own CPU time (target <= 50)\n",
                worstBlock, worstBusy);
    std::printf("  that block: %.1f ms on the CPU, %.1f ms waiting for a CPU, %.1f ms neither (asleep, or host steal time)\n",
                worstBlockCpu, worstBlockQueued, std::max(0.0, worstBlock - worstBlockCpu - worstBlockQueued));
    std::printf("on the main thread: re-sort by date %.1f ms, wildcard filter %.1f ms\n", median(resortMs),
                median(filterMs));
    Settings::useStore(QString());
    return 0;
}
