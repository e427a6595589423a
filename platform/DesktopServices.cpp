#include "platform/DesktopServices.h"

#include "platform/DialogService.h"
#include "platform/FileUrls.h"
#include "platform/OpenWith.h"
#include "platform/TerminalLauncher.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFile>
#include <QProcess>

namespace Platform {

namespace {
std::unique_ptr<DesktopServices>& slot()
{
    static std::unique_ptr<DesktopServices> service = std::make_unique<DesktopServices>();
    return service;
}

} // namespace

DesktopServices& DesktopServices::instance() { return *slot(); }

std::unique_ptr<DesktopServices> DesktopServices::install(std::unique_ptr<DesktopServices> service)
{
    std::unique_ptr<DesktopServices> previous = std::move(slot());
    slot() = std::move(service);
    return previous;
}

void DesktopServices::beep()
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::beep();
}

void DesktopServices::openTerminal(const std::string& folder)
{
    const QString dir = QFile::decodeName(QByteArray::fromStdString(folder));
    for (const QString& program : terminalCandidates(qEnvironmentVariable("TERMINAL"))) {
        if (startDetached(program, {}, dir))
            return;
    }
}

namespace {

// Calls a FileManager1 method without waiting: the answer (or its absence) is
// handled when it comes, so a file manager that is slow to start never holds
// the window. `fallback` runs when no file manager answers.
void callFileManager(const QString& method, const std::vector<std::string>& paths, std::function<void()> fallback)
{
    QStringList uris;
    for (const std::string& path : paths)
        uris << QString::fromLatin1(FileUrls::uri(path));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), method);
    call << uris << QString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        fallback();
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000), qApp);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, qApp, [watcher, fallback = std::move(fallback)] {
        watcher->deleteLater();
        if (watcher->isError())
            fallback();
    });
}

} // namespace

void DesktopServices::reveal(const std::vector<std::string>& paths)
{
    if (paths.empty())
        return;
    // No file manager answers on the bus: open the folder that holds the first item.
    callFileManager(QStringLiteral("ShowItems"), paths, [this, first = paths.front()] {
        const size_t slash = first.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : first.substr(0, slash);
        openUrl(FileUrls::url(folder));
    });
}

void DesktopServices::showProperties(const std::vector<std::string>& paths,
                                     const std::function<void(const std::string&)>& fallback)
{
    for (const std::string& path : paths)
        callFileManager(QStringLiteral("ShowItemProperties"), {path}, [path, fallback] {
            if (fallback)
                fallback(path);
        });
}

void DesktopServices::openWith(const QString& appId, const std::vector<std::string>& paths)
{
    OpenWith::launch(appId, paths);
}

bool DesktopServices::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

bool DesktopServices::startDetached(const QString& program, const QStringList& arguments, const QString& workingDirectory)
{
    return QProcess::startDetached(program, arguments, workingDirectory);
}

} // namespace Platform
