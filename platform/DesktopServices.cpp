#include "platform/DesktopServices.h"

#include "platform/Background.h"
#include "platform/FileUrls.h"
#include "platform/OpenWith.h"
#include "platform/TerminalLauncher.h"
#include "platform/Trash.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFile>
#include <QProcess>
// GIO names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")
#include <glib.h>

#include <algorithm>

namespace Platform {

namespace {
std::unique_ptr<DesktopServices>& slot()
{
    static std::unique_ptr<DesktopServices> service = std::make_unique<DesktopServices>();
    return service;
}

// The folder that holds `path` ("/" for items of the root, "." for a bare name).
std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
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

QString fileUri(const std::string& path)
{
    // Every byte but the unreserved ones and "/" is percent-encoded as it is, so
    // names that are not UTF-8 reach the other program unchanged.
    const QByteArray encoded = QByteArray::fromStdString(path).toPercentEncoding("/");
    return QStringLiteral("file://") + QString::fromLatin1(encoded);
}

static QUrl fileUrl(const std::string& path) { return QUrl::fromEncoded(fileUri(path).toLatin1(), QUrl::StrictMode); }

void DesktopServices::openTerminal(const std::string& folder)
{
    // Started through GLib, whose working directory is a byte string (a QString
    // one would lose the bytes that are not UTF-8); the child is reaped by GLib.
    for (const QString& program : terminalCandidates(qEnvironmentVariable("TERMINAL"))) {
        QByteArray name = QFile::encodeName(program);
        char* argv[] = {name.data(), nullptr};
        GError* error = nullptr;
        if (g_spawn_async(folder.c_str(), argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error))
            return;
        g_clear_error(&error);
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
    QStringList uris;
    for (const std::string& path : paths)
        uris << fileUri(path);
    const QUrl fallback = fileUrl(folderOf(paths.front()));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openUrl(fallback);
        return;
    }
    // Never wait for the file manager on this thread: the answer comes later, and
    // only when no file manager takes the call is the first item's folder opened.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [fallback](QDBusPendingCallWatcher* w) {
        if (w->isError())
            DesktopServices::instance().openUrl(fallback);
        w->deleteLater();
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

void DesktopServices::openWith(const QString& appId, const std::vector<std::string>& paths, OpenDone done)
{
    // A D-Bus activatable entry is started with a D-Bus call: kept off the main thread.
    Background::run(
        qApp, [appId, paths] { return OpenWith::launchNow(appId, paths); },
        [done = std::move(done)](const OpenWith::Outcome& outcome) {
            if (done)
                done(outcome);
        });
}

bool DesktopServices::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

void DesktopServices::openFile(const std::string& path, OpenDone done)
{
    // The content type is read from the file's first bytes as the desktop's own
    // opener does, so a file without an extension is judged as it will be
    // opened; GIO starts the application itself, so its failure is known.
    Background::run(
        qApp, [path] { return OpenWith::openDefault(path); },
        [done = std::move(done)](const OpenWith::Outcome& outcome) {
            if (done)
                done(outcome);
        });
}

void DesktopServices::openUri(const QString& uri, OpenDone done)
{
    Background::run(
        qApp, [uri] { return OpenWith::openUri(uri); },
        [done = std::move(done)](const OpenWith::Outcome& outcome) {
            if (done)
                done(outcome);
        });
}

bool DesktopServices::startDetached(const QString& program, const QStringList& arguments, const QString& workingDirectory)
{
    return QProcess::startDetached(program, arguments, workingDirectory);
}

bool DesktopServices::moveToTrash(const std::string& path)
{
    return Trash::move(path) == 0;
}

} // namespace Platform
