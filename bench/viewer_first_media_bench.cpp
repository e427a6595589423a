// In a process that has not used the media library yet, prints the longest time
// the main thread was kept from its event loop while the viewer opens its first
// file: "picture" from the call that opens the viewer on a picture until the
// picture is on the canvas; "media" from the key that steps from a picture
// already shown to a sound until the sound is handed to its player. Run it with
// a fresh cache folder (run-viewer-first-media.sh does), so that the media
// library's first start also has to build its plugin registry.
//   bench_viewer_first_media picture|media SCRATCH_FOLDER
#include "platform/DecodeHelper.h"
#include "viewer/ImageCanvas.h"
#include "viewer/ViewerWindow.h"

#include "bench/BenchKit.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A second of 8 kHz, 8-bit mono silence in a WAV container.
QByteArray wave()
{
    auto le = [](quint32 v, int n) {
        QByteArray b;
        for (int i = 0; i < n; ++i)
            b += char((v >> (8 * i)) & 0xff);
        return b;
    };
    const QByteArray samples(8000, char(0x80));
    return "RIFF" + le(36 + quint32(samples.size()), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(8000, 4)
           + le(8000, 4) + le(1, 2) + le(8, 2) + "data" + le(quint32(samples.size()), 4) + samples;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    DecodeHelper::setProgram(TARVELO_DECODER);
    if (argc < 3 || (std::strcmp(argv[1], "picture") != 0 && std::strcmp(argv[1], "media") != 0)) {
        std::fprintf(stderr, "usage: %s picture|media SCRATCH_FOLDER\n", argv[0]);
        return 2;
    }
    const bool media = std::strcmp(argv[1], "media") == 0;
    const QString dir = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(dir);
    const QString picture = dir + QStringLiteral("/picture.png");
    const QString sound = dir + QStringLiteral("/sound.wav");
    QImage image(1200, 800, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    if (!image.save(picture)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(picture));
        return 1;
    }
    QFile file(sound);
    if (!file.open(QIODevice::WriteOnly) || file.write(wave()) < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(sound));
        return 1;
    }
    file.close();
    const std::vector<std::string> files{picture.toStdString(), sound.toStdString()};

    ViewerWindow* viewer = nullptr;
    bool shown = false;
    QTimer check;
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (!viewer)
            return;
        shown = viewer->index() == 0 ? !viewer->decoding() && viewer->canvas()->hasImage()
                                     : viewer->player() != nullptr && !viewer->checkingMedia();
    });
    check.start();
    // Ends a run that never shows the file: a broken build, not a figure.
    QTimer::singleShot(120000, [] {
        std::fprintf(stderr, "the file was not on screen after 120 s\n");
        std::exit(1);
    });
    BenchKit::BlockProbe probe(1);
    double took = probe.watchUntil([&] { viewer = ViewerWindow::show(files, files[0]); }, shown);
    if (media) {
        shown = false;
        probe.clear();
        took = probe.watchUntil([&] { QTest::keyClick(viewer->focusWidget() ? viewer->focusWidget() : viewer, Qt::Key_PageDown); },
                                shown);
    }
    std::printf("%s with a fresh media cache: on screen after %.0f ms; longest main-thread block %.1f ms "
                "(%.1f ms of its CPU) (target < 50)\n",
                media ? "a step to the first sound" : "the viewer opened on a picture", took, probe.longestMs(),
                probe.longestCpuMs());
    viewer->close();
    return probe.longestMs() < 50 ? 0 : 1;
}
