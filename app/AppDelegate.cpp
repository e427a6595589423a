#include "app/AppDelegate.h"

#include "app/Appearance.h"
#include "app/Commands.h"
#include "app/LateReports.h"
#include "app/MainController.h"
#include "app/MainWindow.h"
#include "app/QuitDeadline.h"
#include "app/SingleInstance.h"
#include "core/Settings.h"
#include "pane/ArchiveView.h"
#include "platform/PendingReports.h"
#include "platform/DialogService.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

AppDelegate::AppDelegate(std::vector<std::string> folders, SingleInstance* instance, QObject* parent)
    : QObject(parent), folders_(std::move(folders)), instance_(instance)
{
    // Quitting is decided here (the transfer question), never by Qt on its own.
    QApplication::setQuitOnLastWindowClosed(false);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
}

AppDelegate::~AppDelegate()
{
    applicationWillTerminate();
}

void AppDelegate::applicationDidFinishLaunching()
{
    // The appearance first, so the window is painted in it from the start.
    Appearance::apply();
    Appearance::watchSystem();
    // The launch arguments are checked by the controller, off the main thread.
    controller_ = std::make_unique<MainController>(folders_, false);
    controller_->commands()->quit = [this] { requestQuit(); };
    // A relaunch has asked and saved already: the instance only ends.
    controller_->commands()->terminate = [this] {
        applicationWillTerminate();
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    };
    controller_->window()->onCloseRequested = [this] { return windowCloseRequested(); };
    // What the last run could not say as it quit comes over the window.
    controller_->onWindowShown = [this] {
        if (!terminated_)
            LateReports::showKept();
    };
    if (instance_)
        instance_->onFolders = [this](const std::vector<std::string>& folders) { reopen(folders); };
    controller_->bringToFront();
}

void AppDelegate::reopen(const std::vector<std::string>& folders)
{
    if (controller_ && !terminated_)
        controller_->openFolders(folders);
}

bool AppDelegate::applicationShouldTerminate()
{
    return !controller_ || controller_->confirmQuit();
}

void AppDelegate::applicationWillTerminate()
{
    if (terminated_ || !controller_)
        return;
    terminated_ = true;
    // From here on nobody answers: what the stopped work says is kept for the
    // next start, and a question still open (the quit's own) closes.
    Platform::DialogService::holdAlerts(true);
    controller_->saveSettings();
    controller_->stopTransfers();
    controller_->stopBackgroundWork();
}

void AppDelegate::applicationWillExit()
{
    if (instance_)
        instance_->stopListening();
    for (QWidget* window : QApplication::topLevelWidgets())
        window->hide();
    // What was asked of the display reaches it now: nothing may be left to a
    // teardown that never gets that far.
    QGuiApplication::sync();
    // A deletion the quit stopped puts its items back first, an extraction
    // names what it left; how each ended is kept with whatever else was held,
    // unless the disk holds it past the bound. An extraction held that long
    // still says where its part is: it knew that before the disk stopped.
    PendingReports::await(QuitDeadline::kReportWait);
    ArchiveView::reportUnfinished();
    LateReports::keep(Platform::DialogService::takeHeld());
}

bool AppDelegate::applicationShouldTerminateAfterLastWindowClosed() const
{
    return !Settings::getBool(QStringLiteral("DesktopLaunch"), false);
}

bool AppDelegate::requestQuit()
{
    if (terminated_)
        return true;
    // A quit forced while the question was open counts as "Quit".
    if (!applicationShouldTerminate() && !terminated_)
        return false; // the window stays as it is
    applicationWillTerminate();
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    return true;
}

void AppDelegate::quitNow()
{
    applicationWillTerminate();
    // Every loop ends, a question's own included.
    QCoreApplication::exit(0);
}

bool AppDelegate::windowCloseRequested()
{
    // With the desktop launch on the window only hides: the application goes on.
    if (!applicationShouldTerminateAfterLastWindowClosed())
        return true;
    return requestQuit();
}
