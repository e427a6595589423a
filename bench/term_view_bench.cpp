// The terminal view on screen while `cat` of a large file runs in it: the time
// from the start of this program until the program in the terminal has ended
// and its last output is drawn, and the longest time the main thread was kept
// from its event loop meanwhile (a 1 ms timer notes every turn of the loop).
// Driven by run-term-view.sh, which times xterm doing the same beside it.
//
// usage: bench_term_view FILE COLUMNS ROWS
#include "terminal/TerminalView.h"

#include "bench/BenchKit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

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

    BenchKit::BlockProbe probe;
    probe.start();

    qint64 doneNs = 0;
    view.onExit = [&] {
        view.repaint();  // the last screen is on the display before the clock stops
        doneNs = sinceStart.nsecsElapsed();
        probe.stop();
        QTimer::singleShot(0, &app, &QApplication::quit);
    };
    app.exec();
    std::printf("done_ms=%.1f block_ms=%.1f block_cpu_ms=%.1f block_queued_ms=%.1f busy_ms=%.1f grid=%dx%d\n",
                double(doneNs) / 1e6, probe.longestMs(), probe.longestCpuMs(), probe.longestQueuedMs(),
                probe.busiestMs(), view.screen.cols(), view.screen.rows());
    return doneNs > 0 ? 0 : 1;
}
