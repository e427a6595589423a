#pragma once

#include <QByteArray>

// Reads one HTTP/1.x reply as its bytes arrive, within fixed limits: the status
// line and headers together may take `maxHead` bytes, the body `maxBody` bytes
// (counted as received, chunk framing included). Whatever a server sends,
// nothing here grows past those limits, and nothing is followed: a redirect is
// just another reply.
class HttpReply {
public:
    enum class State { reading, done, failed };

    HttpReply(qsizetype maxHead, qsizetype maxBody);

    // Takes the next bytes; the state after them. Bytes after the end of the
    // reply are ignored.
    State feed(const char* data, qsizetype size);
    State feed(const QByteArray& bytes) { return feed(bytes.constData(), bytes.size()); }
    // The server closed the connection: a reply without a length ends here.
    State finish();

    State state() const { return state_; }
    int status() const { return status_; }
    const QByteArray& body() const { return body_; }

private:
    State fail();
    bool parseHead();
    void takeBody(const char* data, qsizetype size);
    void takeChunked(const char* data, qsizetype size);

    const qsizetype maxHead_;
    const qsizetype maxBody_;
    State state_ = State::reading;
    QByteArray head_;
    bool inBody_ = false;
    int status_ = 0;
    qint64 length_ = -1; // from Content-Length; -1: until the connection closes
    bool chunked_ = false;
    qsizetype received_ = 0; // body bytes as sent, framing included
    QByteArray body_;
    // Chunked bodies: the size line being read, then the bytes left of the chunk.
    QByteArray line_;
    qint64 chunkLeft_ = 0;
    enum class Chunk { size, data, dataEnd, trailer } chunk_ = Chunk::size;
};
