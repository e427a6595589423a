#include "app/AppDelegate.h"

#include "app/Appearance.h"
#include "app/Commands.h"
#include "app/MainController.h"
#include "app/MainWindow.h"
#include "app/SingleInstance.h"
#include "core/Settings.h"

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
}

bool AppDelegate::applicationShouldTerminateAfterLastWindowClosed() const
{
    return !Settings::getBool(QStringLiteral("DesktopLaunch"), false);
}

bool AppDelegate::requestQuit()
{
    if (terminated_)
        return true;
    if (!applicationShouldTerminate())
        return false; // the window stays as it is
    applicationWillTerminate();
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    return true;
}

bool AppDelegate::windowCloseRequested()
{
    // With the desktop launch on the window only hides: the application goes on.
    if (!applicationShouldTerminateAfterLastWindowClosed())
        return true;
    return requestQuit();
}
