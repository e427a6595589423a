// Asks the decoding helper for a picture the way the program does, finding the
// helper as the program finds it (relative to this executable). Copied into
// an install's bin/ folder, it shows whether that install finds its helper.
// Prints "decoded W x H" and exits 0 when the picture came back whole; else
// prints the helper it looked for and why it could not start, and exits 1.
#include "platform/DecodeHelper.h"

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("picture.png"));
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    if (!dir.isValid() || !picture.save(file, "PNG"))
        return 2;
    DecodeHelper::Request request;
    request.job = DecodeHelper::Job::viewerImage;
    request.path = file.toStdString();
    request.pixelLimit = 1 << 20;
    request.memoryLimit = 512LL << 20;
    request.timeLimitMs = 60000;
    const std::optional<DecodeHelper::Reply> reply = DecodeHelper::run(request);
    if (reply && reply->image.size() == picture.size() && reply->image.pixelColor(15, 10) == QColor(Qt::darkGreen)) {
        std::printf("decoded %d x %d\n", reply->image.width(), reply->image.height());
        return 0;
    }
    if (const std::optional<DecodeHelper::StartFailure> failure = DecodeHelper::startFailure())
        std::printf("helper not started: %s: %s\n", failure->program.c_str(), std::strerror(failure->error));
    else
        std::printf("no picture\n");
    return 1;
}
