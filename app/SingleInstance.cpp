#include "app/SingleInstance.h"

#include "app/LaunchArgs.h"
#include "platform/Background.h"
#include "platform/PrivateTemp.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QtEndian>
#include <algorithm>
#include <cstdio>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray magic("TARVELO-OPEN-1\n");
constexpr char acknowledged = 'K';
constexpr char refusedReply = 'R';

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent) : QObject(parent), path_(std::move(socketPath)) {}

SingleInstance::~SingleInstance()
{
    stopListening();
}

void SingleInstance::stopListening()
{
    if (server_)
        server_->close(); // removes the socket file
}

QString SingleInstance::defaultSocketPath()
{
    if (const auto folder = PrivateTemp::runtimeRoot())
        return QFile::decodeName(QByteArray::fromStdString(*folder)) + QStringLiteral("/tarvelo.socket");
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

SingleInstance::Received SingleInstance::examine(const QByteArray& message, std::vector<std::string>* folders)
{
    if (message.size() > maxMessage)
        return Received::malformed;
    const qsizetype head = std::min(message.size(), magic.size());
    if (message.left(head) != magic.left(head))
        return Received::malformed;
    if (message.size() < magic.size())
        return Received::partial;
    qsizetype at = magic.size();
    auto get32 = [&](quint32& v) {
        if (message.size() - at < 4)
            return false;
        v = qFromBigEndian<quint32>(message.constData() + at);
        at += 4;
        return true;
    };
    quint32 count = 0;
    if (!get32(count))
        return Received::partial;
    if (count > quint32(maxFolders))
        return Received::malformed;
    std::vector<std::string> out;
    for (quint32 i = 0; i < count; ++i) {
        quint32 len = 0;
        if (!get32(len))
            return Received::partial;
        // The lengths are compared with what a message may hold before anything is read.
        if (qsizetype(len) > maxMessage - at)
            return Received::malformed;
        if (qsizetype(len) > message.size() - at)
            return Received::partial;
        std::string f(message.constData() + at, len);
        if (f.find('\0') != std::string::npos)
            return Received::malformed;
        out.push_back(std::move(f));
        at += len;
    }
    if (at != message.size())
        return Received::malformed;
    if (folders)
        *folders = std::move(out);
    return Received::complete;
}

std::optional<std::vector<std::string>> SingleInstance::decode(const QByteArray& message)
{
    std::vector<std::string> folders;
    if (examine(message, &folders) != Received::complete)
        return std::nullopt;
    return folders;
}

size_t SingleInstance::fitting(const std::vector<std::string>& folders)
{
    qsizetype size = magic.size() + 4;
    size_t n = 0;
    for (; n < folders.size() && n < size_t(maxFolders); ++n) {
        const qsizetype more = 4 + qsizetype(folders[n].size());
        if (folders[n].size() > size_t(maxMessage) || more > maxMessage - size)
            break;
        size += more;
    }
    return n;
}

bool SingleInstance::peerIsSameUser(qintptr descriptor)
{
    ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    return cred.uid == ::geteuid();
}

SingleInstance::HandOver SingleInstance::handOver(const std::vector<std::string>& folders, int timeoutMs)
{
    if (path_.isEmpty())
        return HandOver::noInstance;
    QLocalSocket socket;
    socket.connectToServer(path_);
    if (!socket.waitForConnected(timeoutMs))
        return HandOver::noInstance;
    // Folder names could tell another user where we are going: speak only to ourselves.
    if (!peerIsSameUser(socket.socketDescriptor()))
        return HandOver::noInstance;
    const size_t sent = fitting(folders);
    if (sent < folders.size())
        std::fprintf(stderr, "tarvelo: %zu folders given; only the first %zu are opened\n", folders.size(), sent);
    // One deadline for writing and for the answer: a peer that reads and never
    // answers, or trickles bytes, cannot keep this start waiting.
    const QDeadlineTimer deadline(timeoutMs);
    auto noAnswer = [timeoutMs] {
        std::fprintf(stderr, "tarvelo: the running Tarvelo did not answer within %d ms\n", timeoutMs);
        return HandOver::noAnswer;
    };
    socket.write(encode(std::vector<std::string>(folders.begin(), folders.begin() + std::ptrdiff_t(sent))));
    while (socket.bytesToWrite() > 0)
        if (deadline.hasExpired() || !socket.waitForBytesWritten(int(deadline.remainingTime())))
            return noAnswer();
    while (socket.bytesAvailable() < 1)
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return noAnswer();
    char reply = 0;
    if (socket.read(&reply, 1) == 1 && reply == acknowledged)
        return HandOver::accepted;
    std::fprintf(stderr, "tarvelo: the running Tarvelo refused the folders\n");
    return HandOver::refused;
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
        // A peer that never finishes its message is refused after a while.
        QTimer::singleShot(5000, socket, [socket] {
            if (!socket->property("tarveloAnswered").toBool())
                answer(socket, false);
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

void SingleInstance::answer(QLocalSocket* socket, bool accepted)
{
    socket->setProperty("tarveloAnswered", true);
    socket->setProperty("tarveloBuffer", QByteArray());
    const char reply = accepted ? acknowledged : refusedReply;
    socket->write(&reply, 1);
    socket->flush();
    socket->disconnectFromServer(); // after the answer is written
}

void SingleInstance::readFrom(QLocalSocket* socket)
{
    if (socket->property("tarveloAnswered").toBool()) {
        socket->readAll(); // one message per connection; anything after it is dropped
        return;
    }
    QByteArray buffer = socket->property("tarveloBuffer").toByteArray();
    // Never more than one message past what is held: the rest stays unread.
    buffer += socket->read(maxMessage + 1 - buffer.size());
    std::vector<std::string> folders;
    switch (examine(buffer, &folders)) {
    case Received::partial:
        socket->setProperty("tarveloBuffer", buffer);
        return;
    case Received::malformed:
        answer(socket, false);
        return;
    case Received::complete:
        break;
    }
    answer(socket, true);
    // The same rule as the command line: absolute, existing folders only,
    // checked on a worker so that a slow folder never holds the window.
    Background::run(
        this, [received = std::move(folders)] { return LaunchArgs::folders(received, std::string()); },
        [this](const std::vector<std::string>& checked) {
            if (onFolders)
                onFolders(checked);
        });
}
