// Navigates a file pane to a folder until its rows are sorted and its status
// line is set, and times `ls -l DIR > /dev/null` on the same folder in the same
// run. While the pane loads, a 1 ms timer measures the longest stretch during
// which the main thread did not get back to its event loop.
#include "core/Settings.h"
#include "pane/FilePane.h"
#include "pane/PaneAddressBar.h"
#include "pane/StatusLabel.h"

#include "bench/BenchKit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>


namespace {

using namespace BenchKit;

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

PaneRun runPane(const char* dir)
{
    FilePane pane;
    pane.resize(1000, 700);
    pane.show();
    QApplication::processEvents();
    PaneRun run;
    BlockProbe probe;
    bool done = false;
    QObject::connect(&pane, &FilePane::listingApplied, [&] { done = true; });
    run.ms = probe.watchUntil([&] { pane.navigate(dir, true); }, done);
    run.longestBlockMs = probe.longestMs();
    run.blockCpuMs = probe.longestCpuMs();
    run.blockQueuedMs = probe.longestQueuedMs();
    run.longestBusyMs = probe.busiestMs();
    run.rows = pane.shown().size();
    // A click on a header and a filter keystroke re-sort on the main thread.
    QElapsedTimer resort;
    resort.start();
    pane.setSort(QStringLiteral("date"), false);
    run.resortMs = double(resort.nsecsElapsed()) / 1e6;
    resort.restart();
    pane.addressBar().filterField()->setText(QStringLiteral("*9.jpg"));
    run.filterMs = double(resort.nsecsElapsed()) / 1e6;
    if (pane.statusLabel()->fullText().isEmpty())
        std::fprintf(stderr, "status line not set\n");
    pane.shutdown();
    return run;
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
    for (int i = 0; i < runs; ++i) {
        PaneRun run;
        double ls = 0;
        inTurn(i, [&] { run = runPane(dir); }, [&] { ls = runLs(dir); });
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
                rows, p, l, lowest(ratios), median(ratios), runs);
    std::printf("longest main-thread block during the loads: %.1f ms wall, %.1f ms of its own CPU time (target <= 50)\n",
                worstBlock, worstBusy);
    std::printf("  that block: %.1f ms on the CPU, %.1f ms waiting for a CPU, %.1f ms neither (asleep, or host steal time)\n",
                worstBlockCpu, worstBlockQueued, std::max(0.0, worstBlock - worstBlockCpu - worstBlockQueued));
    std::printf("on the main thread: re-sort by date %.1f ms, wildcard filter %.1f ms\n", median(resortMs),
                median(filterMs));
    Settings::useStore(QString());
    return 0;
}
