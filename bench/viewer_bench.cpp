// Steps the viewer through a folder of photos and, file by file in the same run,
// decodes each photo the cheapest way there is: QImageReader scaled to the
// window's size. Prints the time per step beside that floor, the min and median
// ratio over the pairs, and the longest time the main thread was kept from its
// event loop while stepping.
#include "platform/DecodeHelper.h"
#include "viewer/ImageLoader.h"
#include "viewer/ViewerWindow.h"

#include "bench/BenchKit.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace BenchKit;

void makePhotos(const QString& dir, int count, QSize size)
{
    QDir().mkpath(dir);
    if (QFile::exists(dir + QStringLiteral("/.complete")))
        return;
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator rng(7);
    for (int i = 0; i < count; ++i) {
        // Gradients with noise: a photo-like amount of detail for the encoder.
        for (int y = 0; y < size.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < size.width(); ++x) {
                const int n = int(rng.bounded(24));
                line[x] = qRgb((x * 255 / size.width() + i * 5 + n) & 255, (y * 255 / size.height() + n) & 255,
                               ((x + y) / 32 + i * 11 + n) & 255);
            }
        }
        image.save(QStringLiteral("%1/photo%2.jpg").arg(dir).arg(i, 2, 10, QLatin1Char('0')), "JPEG", 88);
        std::fprintf(stderr, "\rmaking photos %d/%d", i + 1, count);
    }
    std::fprintf(stderr, "\n");
    QFile mark(dir + QStringLiteral("/.complete"));
    mark.open(QIODevice::WriteOnly);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    DecodeHelper::setProgram(TARVELO_DECODER);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/tarvelo-bench/viewer-24mp");
    const int count = 50;
    makePhotos(dir, count, QSize(6000, 4000));
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i)
        files.push_back(QStringLiteral("%1/photo%2.jpg").arg(dir).arg(i, 2, 10, QLatin1Char('0')).toStdString());

    ViewerWindow* viewer = ViewerWindow::show(files, files.front());
    viewer->resize(1000, 700);
    (void)QTest::qWaitForWindowExposed(viewer);
    (void)QTest::qWaitFor([&] { return !viewer->decoding(); }, 10000);
    const QSize box = viewer->canvas() ? QSize(1000, 700) * viewer->devicePixelRatioF() : QSize(1000, 700);

    // The main thread's longest absence from its event loop, seen by a 2 ms timer.
    BlockProbe probe(2);
    // The floor: the same file decoded scaled to the window, nothing else.
    auto floorMs = [&](const std::string& file) {
        QElapsedTimer floor;
        floor.start();
        QImageReader reader(QString::fromStdString(file));
        reader.setAutoTransform(true);
        reader.setScaledSize(reader.size().scaled(box, Qt::KeepAspectRatio));
        const QImage decoded = reader.read();
        const double took = floor.nsecsElapsed() / 1e6;
        if (decoded.isNull())
            std::fprintf(stderr, "floor decode failed for %s\n", file.c_str());
        return took;
    };

    std::vector<double> ratios, steps, floors;
    for (int i = 1; i < count; ++i) {
        // Tarvelo: Right in the viewer until the new photo is drawn.
        bool shown = false;
        auto connection = QObject::connect(viewer, &ViewerWindow::imageShown, [&] { shown = true; });
        probe.start();
        QElapsedTimer step;
        step.start();
        QTest::keyClick(viewer->focusWidget(), Qt::Key_Right);
        while (!shown)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QCoreApplication::processEvents(); // the repaint
        const double stepMs = step.nsecsElapsed() / 1e6;
        probe.stop();
        QObject::disconnect(connection);

        const double floor = floorMs(files[size_t(i)]);
        steps.push_back(stepMs);
        floors.push_back(floor);
        ratios.push_back(stepMs / floor);
    }
    // Two steps at once: the second lands on a photo nobody decoded ahead, so this
    // is the cost of a step that has to wait for its decode.
    std::vector<double> coldRatios;
    for (int i = 0; i + 2 < count; i += 2) {
        int shownCount = 0;
        auto connection = QObject::connect(viewer, &ViewerWindow::imageShown, [&] { ++shownCount; });
        QTest::qWait(300); // the decode ahead of the next photo is done
        shownCount = 0;
        probe.start();
        QElapsedTimer step;
        step.start();
        QTest::keyClick(viewer->focusWidget(), Qt::Key_Right);
        QTest::keyClick(viewer->focusWidget(), Qt::Key_Right);
        while (shownCount == 0 || viewer->decoding())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QCoreApplication::processEvents();
        const double stepMs = step.nsecsElapsed() / 1e6;
        probe.stop();
        QObject::disconnect(connection);
        coldRatios.push_back(stepMs / floorMs(viewer->files()[size_t(viewer->index())]));
    }
    std::printf("photos: %d of 6000x4000 (24 MP), window 1000x700, %zu steps\n", count, steps.size());
    std::printf("step median %.1f ms, decode floor median %.1f ms\n", median(steps), median(floors));
    std::printf("ratio step/floor: min %.3f, median %.3f (target <= 1.2)\n",
                lowest(ratios), median(ratios));
    std::printf("steps of two at once (the second not decoded ahead), ratio to one decode: min %.3f, median %.3f\n",
                lowest(coldRatios), median(coldRatios));
    std::printf("longest main-thread block while stepping: %.1f ms (target < 50)\n", probe.longestMs());
    viewer->close();
    return 0;
}
