/*
 * Carries one HTTP exchange over a plain TCP socket. start() creates the object on the heap, wires
 * the socket and timer signals to it and connects. Arriving bytes pass through read() into the
 * reply parser, and success, parse failure, socket error and timeout alike finish in end(). The
 * first outcome sets ended_ and later ones are ignored. From then on reply_ is null, so a handler
 * must check ended_ before using it.
 */
#include "app/extras/LoopbackRequest.h"

#include "app/extras/HttpReply.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>

// The socket and timer are children and die with this object, while reply_ is a plain pointer that
// end() deletes.
LoopbackRequest::LoopbackRequest(QObject* context, const Limits& limits, Done done)
    : context_(context), limits_(limits), done_(std::move(done)), socket_(new QTcpSocket(this)),
      timer_(new QTimer(this)), reply_(new HttpReply(limits.maxHead, limits.maxBody))
{
}

void LoopbackRequest::start(QObject* context, const QByteArray& method, quint16 port, const QByteArray& path,
                            const Limits& limits, Done done)
{
    auto* request = new LoopbackRequest(context, limits, std::move(done));
    QTcpSocket* socket = request->socket_;
    // The server is on this machine: a proxy from the environment must not see it.
    socket->setProxy(QNetworkProxy::NoProxy);
    // Qt reads ahead of us into its own buffer; keep that within the reply's limits.
    socket->setReadBufferSize(limits.maxHead + limits.maxBody + 1024);
    request->timer_->setSingleShot(true);
    connect(request->timer_, &QTimer::timeout, request, [request] { request->end(std::nullopt); });
    // A POST carries no body, so it states a length of 0; "Connection: close" asks the server to
    // close after its reply.
    const QByteArray text = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
                            + "\r\nConnection: close\r\n" + (method == "POST" ? "Content-Length: 0\r\n" : "")
                            + "\r\n";
    connect(socket, &QTcpSocket::connected, request, [socket, text] { socket->write(text); });
    connect(socket, &QTcpSocket::readyRead, request, &LoopbackRequest::read);
    // Bytes may still be buffered when the connection closes, so they are read before finish()
    // judges the reply. That read can itself end the request and delete reply_, hence the check of
    // ended_.
    connect(socket, &QTcpSocket::disconnected, request, [request] {
        request->read();
        if (!request->ended_) {
            const HttpReply::State state = request->reply_->finish();
            request->end(state == HttpReply::State::done ? std::optional(request->reply_->body()) : std::nullopt);
        }
    });
    connect(socket, &QTcpSocket::errorOccurred, request, [request](QAbstractSocket::SocketError error) {
        // The server closing after its reply is the normal end of a reply without a length.
        if (error == QAbstractSocket::RemoteHostClosedError)
            return;
        request->end(std::nullopt);
    });
    // Started before connecting, so the limit covers the connection attempt too.
    request->timer_->start(limits.timeoutMs);
    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
}

void LoopbackRequest::read()
{
    while (!ended_ && socket_->bytesAvailable() > 0) {
        const QByteArray bytes = socket_->read(16 * 1024);
        if (bytes.isEmpty())
            break;
        switch (reply_->feed(bytes)) {
        case HttpReply::State::reading:
            break;
        case HttpReply::State::done:
            end(reply_->body());
            return;
        case HttpReply::State::failed:
            end(std::nullopt);
            return;
        }
    }
}

void LoopbackRequest::end(std::optional<QByteArray> body)
{
    if (ended_)
        return;
    // Set before abort(), which can emit disconnected at once: that handler would otherwise use
    // reply_ and enter end() again.
    ended_ = true;
    timer_->stop();
    socket_->abort();
    delete reply_;
    reply_ = nullptr;
    if (context_ && done_)
        done_(std::move(body));
    // Deferred because end() may be running inside a signal of this object's own socket or timer.
    deleteLater();
}
