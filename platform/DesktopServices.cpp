#include "platform/DesktopServices.h"

#include "platform/TerminalLauncher.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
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

QUrl fileUrl(const std::string& path)
{
    return QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path)));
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

void DesktopServices::reveal(const std::vector<std::string>& paths)
{
    if (paths.empty())
        return;
    QStringList uris;
    for (const std::string& path : paths)
        uris << QString::fromLatin1(fileUrl(path).toEncoded());
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return;
    }
    // No file manager answers on the bus: open the folder that holds the first item.
    const std::string& first = paths.front();
    const size_t slash = first.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : first.substr(0, slash);
    openUrl(fileUrl(folder));
}

bool DesktopServices::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

bool DesktopServices::startDetached(const QString& program, const QStringList& arguments, const QString& workingDirectory)
{
    return QProcess::startDetached(program, arguments, workingDirectory);
}

} // namespace Platform
