#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

class HttpReply;
class QTcpSocket;
class QTimer;

// One HTTP request to a server on this machine's loopback address, which any
// local user may have opened: the whole exchange (connection, request, reply)
// has one time limit, the reply is read within byte limits as it arrives, and
// no redirect is followed. Deletes itself once `done` has been called.
class LoopbackRequest : public QObject {
public:
    struct Limits {
        int timeoutMs = 1000;
        qsizetype maxHead = 8 * 1024;
        qsizetype maxBody = 64 * 1024;
    };
    // The reply's body, or nothing when the exchange failed in any way.
    using Done = std::function<void(std::optional<QByteArray> body)>;

    // Starts `method` `path` (for example "GET", "/api/player") on 127.0.0.1:`port`;
    // `done` is called once, on this thread, unless `context` is gone by then.
    static void start(QObject* context, const QByteArray& method, quint16 port, const QByteArray& path,
                      const Limits& limits, Done done);

private:
    LoopbackRequest(QObject* context, const Limits& limits, Done done);
    void end(std::optional<QByteArray> body);
    void read();

    QPointer<QObject> context_;
    Limits limits_;
    Done done_;
    QTcpSocket* socket_;
    QTimer* timer_;
    HttpReply* reply_;
    bool ended_ = false;
};
