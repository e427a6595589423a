#include "app/SingleInstance.h"

#include "app/LaunchArgs.h"
#include "platform/PrivateTemp.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QVariant>
#include <QtEndian>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray magic("TARVELO-OPEN-1\n");
constexpr char acknowledged = 'K';

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent) : QObject(parent), path_(std::move(socketPath)) {}

SingleInstance::~SingleInstance()
{
    if (server_)
        server_->close(); // removes the socket file
}

QString SingleInstance::defaultSocketPath()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat st {};
    // The runtime folder is ours alone only when it is a real folder we own, 0700.
    if (!runtime.isEmpty() && runtime.startsWith('/') && ::lstat(runtime.constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0)
        return QString::fromLocal8Bit(runtime) + QStringLiteral("/tarvelo.socket");
    if (const auto root = PrivateTemp::root())
        return QString::fromStdString(*root) + QStringLiteral("/tarvelo.socket");
    return {};
}

QByteArray SingleInstance::encode(const std::vector<std::string>& folders)
{
    QByteArray out = magic;
    auto put32 = [&out](quint32 v) {
        char b[4];
        qToBigEndian(v, b);
        out.append(b, 4);
    };
    put32(quint32(folders.size()));
    for (const std::string& f : folders) {
        put32(quint32(f.size()));
        out.append(f.data(), qsizetype(f.size()));
    }
    return out;
}

std::optional<std::vector<std::string>> SingleInstance::decode(const QByteArray& message)
{
    if (message.size() > maxMessage || !message.startsWith(magic))
        return std::nullopt;
    qsizetype at = magic.size();
    auto get32 = [&](quint32& v) {
        if (message.size() - at < 4)
            return false;
        v = qFromBigEndian<quint32>(message.constData() + at);
        at += 4;
        return true;
    };
    quint32 count = 0;
    if (!get32(count) || count > quint32(maxFolders))
        return std::nullopt;
    std::vector<std::string> folders;
    for (quint32 i = 0; i < count; ++i) {
        quint32 len = 0;
        if (!get32(len) || qsizetype(len) > message.size() - at)
            return std::nullopt;
        std::string f(message.constData() + at, len);
        if (f.find('\0') != std::string::npos)
            return std::nullopt;
        folders.push_back(std::move(f));
        at += len;
    }
    if (at != message.size())
        return std::nullopt;
    return folders;
}

bool SingleInstance::peerIsSameUser(qintptr descriptor)
{
    ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    return cred.uid == ::geteuid();
}

bool SingleInstance::handOver(const std::vector<std::string>& folders, int timeoutMs)
{
    if (path_.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path_);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    // Folder names could tell another user where we are going: speak only to ourselves.
    if (!peerIsSameUser(socket.socketDescriptor()))
        return false;
    socket.write(encode(folders));
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    while (socket.bytesAvailable() < 1)
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    char reply = 0;
    return socket.read(&reply, 1) == 1 && reply == acknowledged;
}

bool SingleInstance::listen(bool replace)
{
    if (path_.isEmpty())
        return false;
    if (!server_) {
        // The socket lives in a folder only we can enter (runtime or private
        // temporary folder), and every peer's user id is checked on connection.
        server_ = new QLocalServer(this);
        connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
    }
    if (!replace) {
        // Somebody answers there: that instance is alive, leave it be.
        QLocalSocket probe;
        probe.connectToServer(path_);
        if (probe.waitForConnected(500))
            return false;
    }
    if (server_->listen(path_))
        return true;
    if (server_->serverError() != QAbstractSocket::AddressInUseError)
        return false;
    // A socket file left by an instance that is gone (or, for a relaunch, by the
    // instance that is quitting now).
    QLocalServer::removeServer(path_);
    return server_->listen(path_);
}

bool SingleInstance::isListening() const
{
    return server_ && server_->isListening();
}

void SingleInstance::accept()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A peer that never finishes its message is dropped after a while.
        QTimer::singleShot(5000, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

void SingleInstance::readFrom(QLocalSocket* socket)
{
    QByteArray buffer = socket->property("tarveloBuffer").toByteArray();
    buffer += socket->readAll();
    if (buffer.size() > maxMessage) {
        socket->abort();
        return;
    }
    const auto folders = decode(buffer);
    if (!folders) {
        socket->setProperty("tarveloBuffer", buffer); // maybe not complete yet
        return;
    }
    socket->setProperty("tarveloBuffer", QByteArray());
    socket->write(&acknowledged, 1);
    socket->flush();
    // The same rule as the command line: absolute, existing folders only,
    // checked on a worker so that a slow folder never holds the window.
    QPointer<SingleInstance> self(this);
    QThreadPool::globalInstance()->start([self, received = *folders] {
        const std::vector<std::string> checked = LaunchArgs::folders(received, std::string());
        QMetaObject::invokeMethod(
            qApp,
            [self, checked] {
                if (self && self->onFolders)
                    self->onFolders(checked);
            },
            Qt::QueuedConnection);
    });
}
