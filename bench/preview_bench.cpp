// The preview beside a pane's list on a folder of large photos, against the
// floor: QImageReader decoding the same file straight to the preview's size.
//
// Pair by pair (order swapped at each pair), the pane's cursor moves to the next
// photo and the time until the preview shows it is set beside the time the
// floor takes for that photo. Meanwhile a 1 ms timer measures the longest
// stretch the main thread was kept from its event loop. Last, the Down key is
// held (one press every 30 ms, as auto-repeat does) and the reads are counted:
// a read that starts more than 2 ms after the cursor left its row would be a
// preview of a row already left.
//
// usage: bench_preview FOLDER PAIRS
#include "platform/DecodeHelper.h"
#include "pane/FilePane.h"
#include "pane/PaneTable.h"
#include "pane/PreviewLoader.h"
#include "pane/PreviewView.h"

#include "bench/BenchKit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImageReader>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

using namespace BenchKit;
using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Runs the event loop until `done` holds, sleeping between events as the
// application does (a busy loop here would take a core from the preview's worker).
void spin(const std::function<bool()>& done, int timeoutMs = 30000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs) {
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    DecodeHelper::setProgram(TARVELO_DECODER);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_preview FOLDER PAIRS\n");
        return 2;
    }
    const std::string folder = argv[1];
    const int pairs = std::max(5, std::atoi(argv[2]));

    FilePane pane;
    pane.resize(1000, 800);
    pane.show();
    QSignalSpy loaded(&pane, &FilePane::listingApplied);
    pane.navigate(folder, false, {});
    spin([&] { return loaded.count() > 0; });
    const int rows = int(pane.shown().size());
    if (rows < pairs + 70) {
        std::fprintf(stderr, "need at least %d photos\n", pairs + 70);
        return 2;
    }
    pane.showPreview(true);
    spin([&] { return pane.preview()->showing() != PreviewView::Showing::loading; });

    BlockProbe probe;

    std::vector<double> ratios, ours, floors;
    int row = 0;
    for (int pair = 0; pair < pairs; ++pair) {
        ++row;
        const std::string path = pane.shown()[size_t(row)]->path;
        const QSize box = pane.preview()->size() * pane.preview()->devicePixelRatioF();
        auto runOurs = [&] {
            QSignalSpy shown(pane.preview(), &PreviewView::contentShown);
            probe.start();
            const auto t0 = Clock::now();
            pane.moveCursor(row);
            spin([&] { return shown.count() > 0; });
            const double t = ms(Clock::now() - t0);
            probe.stop();
            return t;
        };
        auto runFloor = [&] {
            const auto t0 = Clock::now();
            QImageReader reader(QString::fromStdString(path));
            reader.setAutoTransform(true);
            reader.setScaledSize(PreviewLoader::fitted(reader.size(), box));
            const QImage image = reader.read();
            const double t = ms(Clock::now() - t0);
            if (image.isNull())
                std::fprintf(stderr, "floor could not read %s\n", path.c_str());
            return t;
        };
        double a = 0, b = 0;
        inTurn(pair, [&] { a = runOurs(); }, [&] { b = runFloor(); });
        ours.push_back(a);
        floors.push_back(b);
        ratios.push_back(a / b);
        std::printf("pair %2d: preview %7.1f ms  floor %7.1f ms  ratio %.2f\n", pair + 1, a, b, a / b);
    }
    std::printf("preview of a 24-megapixel photo: median %.1f ms, floor median %.1f ms\n", median(ours),
                median(floors));
    std::printf("ratio preview / floor: min %.2f  median %.2f  (target at most 1.2)\n",
                lowest(ratios), median(ratios));
    std::printf("longest main-thread block while previewing: %.1f ms (target under 50)\n", probe.longestMs());

    // The Down key held over 60 rows.
    struct Read {
        std::string path;
        Clock::time_point at;
    };
    std::mutex lock;
    std::vector<Read> reads;
    PreviewView::loader = [&](const PreviewRequest& r, const CancelToken& token) {
        {
            std::lock_guard guard(lock);
            reads.push_back({r.path, Clock::now()});
        }
        return PreviewLoader::load(r, token);
    };
    // Each request of the held key goes through a fresh read of the loader.
    pane.preview()->setItem(nullptr);
    pane.showPreview(false);
    pane.showPreview(true);
    spin([&] { return pane.preview()->showing() != PreviewView::Showing::loading; });
    {
        std::lock_guard guard(lock);
        reads.clear();
    }
    std::vector<std::pair<std::string, Clock::time_point>> left; // row path, when the cursor left it
    pane.table()->setFocus();
    probe.clear();
    probe.start();
    const int presses = 60;
    for (int i = 0; i < presses; ++i) {
        const int before = pane.table()->cursorRow();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(pane.table(), &press);
        left.emplace_back(pane.shown()[size_t(before)]->path, Clock::now());
        const auto until = Clock::now() + std::chrono::milliseconds(30);
        spin([&] { return Clock::now() >= until; });
    }
    spin([&] { return pane.preview()->showing() != PreviewView::Showing::loading; });
    probe.stop();
    int stale = 0;
    {
        std::lock_guard guard(lock);
        for (const Read& r : reads)
            for (const auto& [path, when] : left)
                if (r.path == path && r.at > when + std::chrono::milliseconds(2))
                    ++stale;
        std::printf("key held over %d rows (one press every 30 ms): %zu reads, %d of rows already left, "
                    "last shown is the last row: %s\n",
                    presses, reads.size(), stale,
                    pane.preview()->itemPath() == pane.shown()[size_t(pane.table()->cursorRow())]->path ? "yes" : "no");
    }
    std::printf("longest main-thread block while the key was held: %.1f ms\n", probe.longestMs());
    PreviewView::loader = PreviewLoader::load;
    return 0;
}
