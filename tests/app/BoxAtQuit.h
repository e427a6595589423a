#pragma once

#include "platform/DialogService.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

// What became of a real alert box that was open when the quit began.
struct BoxAtQuit {
    bool shown = false; // the box came on screen, and the quit began over it
    bool closed = false; // it was gone once the loop had ended
    int code = -1;      // what the application's loop returned
};

// Runs the application's loop with the real alert service, whose box runs its
// own loop as the user sees it. `begin` runs first, inside the loop; once a box
// whose message is `message` is on screen, `quit` runs, once, over it. A box
// that never shows ends the loop after 30 s. The service in place before comes
// back at the end.
inline BoxAtQuit quitOverABox(const QString& message, const std::function<void()>& begin,
                              const std::function<void()>& quit)
{
    std::unique_ptr<Platform::DialogService> previous
        = Platform::DialogService::install(std::make_unique<Platform::DialogService>());
    BoxAtQuit result;
    QPointer<QMessageBox> box;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* open = qobject_cast<QMessageBox*>(widget);
            if (result.shown || !open || !open->isVisible() || open->text() != message)
                continue;
            box = open;
            result.shown = true;
            quit();
        }
    });
    watch.start();
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    giveUp.start(30000);
    QTimer::singleShot(0, qApp, begin);
    result.code = QApplication::exec();
    result.closed = box.isNull();
    Platform::DialogService::install(std::move(previous));
    return result;
}
