#include "app/extras/HttpReply.h"

#include <QList>

namespace {

// A line of the head or of the chunk framing: LF ends it, a CR before it is dropped.
QByteArray withoutCr(QByteArray line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

} // namespace

HttpReply::HttpReply(qsizetype maxHead, qsizetype maxBody) : maxHead_(maxHead), maxBody_(maxBody) {}

HttpReply::State HttpReply::fail()
{
    state_ = State::failed;
    head_.clear();
    body_.clear();
    line_.clear();
    return state_;
}

HttpReply::State HttpReply::feed(const char* data, qsizetype size)
{
    if (state_ != State::reading || size <= 0)
        return state_;
    if (!inBody_) {
        // Only the part that may still belong to the head is looked at.
        const qsizetype room = maxHead_ - head_.size();
        const qsizetype take = std::min(size, room + 1);
        const qsizetype before = head_.size();
        head_.append(data, take);
        qsizetype end = head_.indexOf("\r\n\r\n", std::max<qsizetype>(0, before - 3));
        qsizetype endLength = 4;
        const qsizetype lf = head_.indexOf("\n\n", std::max<qsizetype>(0, before - 1));
        if (lf >= 0 && (end < 0 || lf < end)) {
            end = lf;
            endLength = 2;
        }
        if (end < 0) {
            if (head_.size() > maxHead_)
                return fail();
            return state_;
        }
        if (end + endLength > maxHead_)
            return fail();
        const qsizetype used = end + endLength - before; // bytes of `data` that were head
        head_.truncate(end);
        inBody_ = true;
        if (!parseHead())
            return fail();
        if (length_ == 0 && !chunked_) {
            state_ = State::done;
            return state_;
        }
        data += used;
        size -= used;
        if (size <= 0)
            return state_;
    }
    if (chunked_)
        takeChunked(data, size);
    else
        takeBody(data, size);
    return state_;
}

bool HttpReply::parseHead()
{
    const QList<QByteArray> lines = head_.split('\n');
    const QByteArray statusLine = withoutCr(lines.value(0));
    // "HTTP/1.x NNN reason"
    if (!statusLine.startsWith("HTTP/1.") || statusLine.size() < 12 || statusLine[8] != ' ')
        return false;
    bool ok = false;
    status_ = statusLine.mid(9, 3).toInt(&ok);
    if (!ok || status_ < 100 || status_ > 599)
        return false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = withoutCr(lines[i]);
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return false;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            const qint64 length = value.toLongLong(&ok);
            // Two different lengths, or one the body may not reach, end the reply.
            if (!ok || length < 0 || length > maxBody_ || (length_ >= 0 && length != length_))
                return false;
            length_ = length;
        } else if (name == "transfer-encoding") {
            if (value.toLower() != "chunked")
                return false;
            chunked_ = true;
        }
    }
    if (chunked_)
        length_ = -1;
    head_.clear();
    return true;
}

void HttpReply::takeBody(const char* data, qsizetype size)
{
    if (length_ >= 0)
        size = std::min<qsizetype>(size, qsizetype(length_) - body_.size());
    if (size > maxBody_ - body_.size()) {
        fail();
        return;
    }
    body_.append(data, size);
    if (length_ >= 0 && body_.size() == length_)
        state_ = State::done;
}

void HttpReply::takeChunked(const char* data, qsizetype size)
{
    // The framing counts against the body's limit too, so endless empty chunks
    // or size lines cost no more than a body would.
    const qsizetype limit = maxBody_ + 64;
    for (qsizetype i = 0; i < size && state_ == State::reading;) {
        if (chunk_ != Chunk::data && ++received_ > limit) {
            fail();
            return;
        }
        switch (chunk_) {
        case Chunk::size:
        case Chunk::trailer: {
            const char c = data[i++];
            if (c != '\n') {
                if (line_.size() >= 64) {
                    fail();
                    return;
                }
                line_.append(c);
                break;
            }
            const QByteArray line = withoutCr(line_);
            line_.clear();
            if (chunk_ == Chunk::trailer) {
                if (line.isEmpty())
                    state_ = State::done;
                break;
            }
            bool ok = false;
            const QByteArray digits = line.left(line.indexOf(';') < 0 ? line.size() : line.indexOf(';')).trimmed();
            const qint64 n = digits.size() <= 8 ? digits.toLongLong(&ok, 16) : -1;
            if (!ok || n < 0 || n > maxBody_ - body_.size()) {
                fail();
                return;
            }
            chunkLeft_ = n;
            chunk_ = n == 0 ? Chunk::trailer : Chunk::data;
            break;
        }
        case Chunk::data: {
            const qsizetype take = std::min<qsizetype>(size - i, qsizetype(chunkLeft_));
            body_.append(data + i, take);
            i += take;
            received_ += take; // bounded already: each chunk size was checked against the body's room
            chunkLeft_ -= take;
            if (chunkLeft_ == 0)
                chunk_ = Chunk::dataEnd;
            break;
        }
        case Chunk::dataEnd: {
            const char c = data[i++];
            if (c == '\n')
                chunk_ = Chunk::size;
            else if (c != '\r') {
                fail();
                return;
            }
            break;
        }
        }
    }
}

HttpReply::State HttpReply::finish()
{
    if (state_ != State::reading)
        return state_;
    // Without a length the body is what came before the close; a reply cut
    // short of its length or of its last chunk is no reply.
    if (inBody_ && !chunked_ && length_ < 0) {
        state_ = State::done;
        return state_;
    }
    return fail();
}
