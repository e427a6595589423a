#include "platform/DecodeHelper.h"

#include <QtEndian>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace DecodeHelper {

namespace {

using Clock = std::chrono::steady_clock;

constexpr quint32 maxRequest = 64 * 1024;
constexpr quint32 maxTexts = 64;
constexpr quint32 maxText = 64 * 1024;
constexpr int maxSide = 1 << 16;
// Helpers running at once: the preview of each pane, the media column and the
// viewer may each be decoding. Further requests wait for one to be free, so a
// burst of requests never starts a process each.
constexpr int mostAtOnce = 4;
// Idle helpers kept for the next requests.
constexpr size_t keptIdle = size_t(mostAtOnce);

// The pixel formats a reply may carry: none needs a colour table.
bool allowedFormat(int format)
{
    switch (QImage::Format(format)) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGB888:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
        return true;
    default:
        return false;
    }
}

// Reads fixed-size fields off a message, refusing to run past its end.
class Fields {
public:
    explicit Fields(const QByteArray& bytes) : bytes_(bytes) {}
    bool u32(quint32& v)
    {
        if (bytes_.size() - at_ < 4)
            return false;
        v = qFromBigEndian<quint32>(bytes_.constData() + at_);
        at_ += 4;
        return true;
    }
    bool i32(qint32& v)
    {
        quint32 u = 0;
        if (!u32(u))
            return false;
        v = qint32(u);
        return true;
    }
    bool i64(qint64& v)
    {
        quint32 high = 0, low = 0;
        if (!u32(high) || !u32(low))
            return false;
        v = qint64((quint64(high) << 32) | low);
        return true;
    }
    bool bytes(qsizetype n, QByteArray& out)
    {
        if (n < 0 || bytes_.size() - at_ < n)
            return false;
        out = bytes_.mid(at_, n);
        at_ += n;
        return true;
    }
    const char* here() const { return bytes_.constData() + at_; }
    qsizetype left() const { return bytes_.size() - at_; }
    void skip(qsizetype n) { at_ += n; }
    bool atEnd() const { return at_ == bytes_.size(); }

private:
    const QByteArray& bytes_;
    qsizetype at_ = 0;
};

void put32(QByteArray& out, quint32 v)
{
    char b[4];
    qToBigEndian(v, b);
    out.append(b, 4);
}

void put64(QByteArray& out, qint64 v)
{
    put32(out, quint32(quint64(v) >> 32));
    put32(out, quint32(quint64(v) & 0xffffffffu));
}

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : int(std::min<long long>(left, INT_MAX));
}

bool sendAll(int fd, const char* data, size_t size, Clock::time_point deadline)
{
    while (size > 0) {
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || !(p.revents & POLLOUT))
            return false;
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool receiveAll(int fd, char* data, size_t size, Clock::time_point deadline)
{
    while (size > 0) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const ssize_t n = ::recv(fd, data, size, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Blocking reads and writes on the helper's side of the channel: `step` moves
// some of the bytes, as read and write do, until all have gone.
template <class Byte, class Step>
bool moveWhole(Byte* data, size_t size, Step step)
{
    while (size > 0) {
        const ssize_t n = step(data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool readFully(int fd, char* data, size_t size)
{
    return moveWhole(data, size, [fd](char* at, size_t left) { return ::read(fd, at, left); });
}

bool writeFully(int fd, const char* data, size_t size)
{
    return moveWhole(data, size, [fd](const char* at, size_t left) { return ::write(fd, at, left); });
}

struct Helper {
    pid_t pid = -1;
    int fd = -1;
};

struct Pool {
    std::mutex lock;
    std::condition_variable freed;
    std::vector<Helper> idle;
    std::string program;
    int busy = 0;   // requests holding one of the places
    int queued = 0; // requests waiting for a place
    std::optional<StartFailure> failure; // the last start's, until one succeeds
};

Pool& pool()
{
    static Pool* p = new Pool; // lives until exit: helpers end when their channel closes
    return *p;
}

void stop(Helper& helper)
{
    if (helper.pid > 0) {
        ::kill(helper.pid, SIGKILL);
        while (::waitpid(helper.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (helper.fd >= 0)
        ::close(helper.fd);
    helper = {};
}

// One of the places for a running helper, waited for in turn and given back
// when the request ends.
class Place {
public:
    Place()
    {
        Pool& p = pool();
        std::unique_lock guard(p.lock);
        ++p.queued;
        p.freed.wait(guard, [&p] { return p.busy < mostAtOnce; });
        --p.queued;
        ++p.busy;
    }
    ~Place()
    {
        Pool& p = pool();
        {
            std::lock_guard guard(p.lock);
            --p.busy;
        }
        p.freed.notify_one();
    }
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
};

// The helper as a build keeps it (beside the program), else where an install
// puts it relative to the program (bin/../libexec), so that an install moved
// to another prefix still finds its own; else the configured path. When none
// is there, the one relative to the program is named in the error.
std::string programPath()
{
    {
        Pool& p = pool();
        std::lock_guard guard(p.lock);
        if (!p.program.empty())
            return p.program;
    }
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return TARVELO_DECODER_INSTALLED;
    const std::string exe(self, size_t(n));
    const std::string folder = exe.substr(0, exe.rfind('/') + 1);
    const std::string beside = folder + "tarvelo-decode";
    const std::string installed = std::filesystem::path(folder + TARVELO_DECODER_FROM_BIN).lexically_normal();
    for (const std::string& candidate : {beside, installed, std::string(TARVELO_DECODER_INSTALLED)})
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    return installed;
}

void noteStart(const std::string& program, int error)
{
    Pool& p = pool();
    std::lock_guard guard(p.lock);
    if (error)
        p.failure = StartFailure{program, error};
    else
        p.failure.reset();
}

std::optional<Helper> start()
{
    const std::string program = programPath();
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return std::nullopt;
    // The channel is the helper's standard input and output; standard error
    // goes nowhere, and no other descriptor of ours reaches it.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGALRM, SIGXCPU, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string serveArgument = "--serve";
    std::string name = program;
    char* argv[] = {name.data(), serveArgument.data(), nullptr};
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pair[1]);
    noteStart(program, failed);
    if (failed) {
        ::close(pair[0]);
        return std::nullopt;
    }
    return Helper{pid, pair[0]};
}

// An idle helper, when one is still alive, else a new one.
std::optional<Helper> take()
{
    Pool& p = pool();
    for (;;) {
        Helper helper;
        {
            std::lock_guard guard(p.lock);
            if (p.idle.empty())
                break;
            helper = p.idle.back();
            p.idle.pop_back();
        }
        // An idle helper has nothing to say: anything readable, or a hang-up,
        // means it is gone.
        pollfd check{helper.fd, POLLIN, 0};
        if (::poll(&check, 1, 0) == 0)
            return helper;
        stop(helper);
    }
    return start();
}

void giveBack(Helper helper)
{
    Pool& p = pool();
    {
        std::lock_guard guard(p.lock);
        if (p.idle.size() < keptIdle) {
            p.idle.push_back(helper);
            return;
        }
    }
    stop(helper);
}

qint64 addressSpace()
{
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "re")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return qint64(pages) * ::sysconf(_SC_PAGESIZE);
}

} // namespace

QByteArray encodeRequest(const Request& request)
{
    QByteArray out;
    out.append(char(request.job));
    out.append(char(request.english ? 1 : 0));
    // An empty box (QSize() is -1 x -1) travels as 0 x 0.
    put32(out, quint32(qMax(0, request.box.width())));
    put32(out, quint32(qMax(0, request.box.height())));
    put64(out, request.pixelLimit);
    put64(out, request.memoryLimit);
    put32(out, quint32(request.timeLimitMs));
    put32(out, quint32(request.path.size()));
    out.append(request.path.data(), qsizetype(request.path.size()));
    return out;
}

std::optional<Request> decodeRequest(const QByteArray& bytes)
{
    if (bytes.isEmpty() || bytes.size() > qsizetype(maxRequest))
        return std::nullopt;
    Request r;
    const quint8 job = quint8(bytes[0]);
    if (job < quint8(Job::preview) || job > quint8(Job::viewerImage))
        return std::nullopt;
    r.job = Job(job);
    if (bytes.size() < 2 || quint8(bytes[1]) > 1)
        return std::nullopt;
    r.english = bytes[1] == 1;
    const QByteArray rest = bytes.mid(2);
    Fields f(rest);
    qint32 w = 0, h = 0, time = 0;
    quint32 length = 0;
    QByteArray path;
    if (!f.i32(w) || !f.i32(h) || !f.i64(r.pixelLimit) || !f.i64(r.memoryLimit) || !f.i32(time) || !f.u32(length)
        || !f.bytes(qsizetype(length), path) || !f.atEnd())
        return std::nullopt;
    if (w < 0 || h < 0 || w >= maxSide || h >= maxSide || r.pixelLimit < 0 || r.memoryLimit < 0 || time < 0
        || path.isEmpty() || path.contains('\0'))
        return std::nullopt;
    r.box = QSize(w, h);
    r.timeLimitMs = time;
    r.path = path.toStdString();
    return r;
}

QByteArray encodeReply(const Reply& reply)
{
    QByteArray out;
    put32(out, quint32(qMax(0, reply.fullSize.width())));
    put32(out, quint32(qMax(0, reply.fullSize.height())));
    const qsizetype count = std::min<qsizetype>(reply.texts.size(), maxTexts);
    put32(out, quint32(count));
    for (qsizetype i = 0; i < count; ++i) {
        const QByteArray text = reply.texts[i].toUtf8().left(maxText);
        put32(out, quint32(text.size()));
        out.append(text);
    }
    QImage image = reply.image;
    if (!image.isNull() && !allowedFormat(image.format()))
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                              : QImage::Format_RGB32);
    if (image.isNull() || image.width() >= maxSide || image.height() >= maxSide) {
        put32(out, 0);
        put32(out, 0);
        put32(out, 0);
        return out;
    }
    put32(out, quint32(image.width()));
    put32(out, quint32(image.height()));
    put32(out, quint32(image.format()));
    out.append(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    return out;
}

std::optional<Reply> decodeReply(const QByteArray& bytes, qint64 pixelLimit)
{
    Fields f(bytes);
    Reply r;
    qint32 fullW = 0, fullH = 0, w = 0, h = 0, format = 0;
    quint32 count = 0;
    if (!f.i32(fullW) || !f.i32(fullH) || !f.u32(count) || fullW < 0 || fullH < 0 || count > maxTexts)
        return std::nullopt;
    r.fullSize = fullW || fullH ? QSize(fullW, fullH) : QSize();
    for (quint32 i = 0; i < count; ++i) {
        quint32 length = 0;
        QByteArray text;
        if (!f.u32(length) || length > maxText || !f.bytes(qsizetype(length), text))
            return std::nullopt;
        r.texts << QString::fromUtf8(text);
    }
    if (!f.i32(w) || !f.i32(h) || !f.i32(format))
        return std::nullopt;
    if (w == 0 && h == 0 && format == 0)
        return f.atEnd() ? std::optional<Reply>(r) : std::nullopt;
    // The sizes are checked before anything is allocated for the pixels.
    if (w <= 0 || h <= 0 || w >= maxSide || h >= maxSide || !allowedFormat(format))
        return std::nullopt;
    const int depth = QImage::toPixelFormat(QImage::Format(format)).bitsPerPixel();
    const qint64 line = (qint64(w) * depth + 31) / 32 * 4;
    if (line * h > pixelLimit || line * h != f.left())
        return std::nullopt;
    QImage image(w, h, QImage::Format(format));
    if (image.isNull() || image.sizeInBytes() != f.left())
        return std::nullopt;
    std::memcpy(image.bits(), f.here(), size_t(f.left()));
    f.skip(f.left());
    r.image = std::move(image);
    return r;
}

void setProgram(const std::string& path)
{
    // The idle helpers are of the previous program: they end.
    std::vector<Helper> idle;
    {
        Pool& p = pool();
        std::lock_guard guard(p.lock);
        p.program = path;
        idle.swap(p.idle);
    }
    for (Helper& helper : idle)
        stop(helper);
}

int queued()
{
    Pool& p = pool();
    std::lock_guard guard(p.lock);
    return p.queued;
}

std::optional<StartFailure> startFailure()
{
    Pool& p = pool();
    std::lock_guard guard(p.lock);
    return p.failure;
}

std::optional<Reply> run(const Request& request)
{
    // The time limit runs from the moment a place is free: a request that
    // waited its turn gets the whole of it.
    const Place place;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(request.timeLimitMs);
    std::optional<Helper> helper = take();
    if (!helper)
        return std::nullopt;
    const QByteArray message = encodeRequest(request);
    char length[4];
    qToBigEndian(quint32(message.size()), length);
    quint32 replyLength = 0;
    // The reply's length, then whether the helper ends after it.
    char replyHead[5];
    QByteArray body;
    // The reply is at most one picture within the limit and the texts.
    const qint64 largest = request.pixelLimit + qint64(maxTexts) * (maxText + 4) + 64;
    bool ok = sendAll(helper->fd, length, 4, deadline)
              && sendAll(helper->fd, message.constData(), size_t(message.size()), deadline)
              && receiveAll(helper->fd, replyHead, sizeof replyHead, deadline);
    if (ok) {
        replyLength = qFromBigEndian<quint32>(replyHead);
        ok = qint64(replyLength) <= largest;
    }
    if (ok) {
        body.resize(qsizetype(replyLength));
        ok = receiveAll(helper->fd, body.data(), size_t(body.size()), deadline);
    }
    std::optional<Reply> reply = ok ? decodeReply(body, request.pixelLimit) : std::nullopt;
    // A helper that said it ends is reaped now, not left a zombie until the next request.
    if (reply && replyHead[4] == 0)
        giveBack(*helper);
    else
        stop(*helper);
    return reply;
}

int serve(const std::function<Reply(const Request&)>& work)
{
    // Names a drawing or a playlist gives as relative resolve under "/", never
    // in a folder the file's author could write to.
    if (::chdir("/") != 0)
        return 1;
    const qint64 started = addressSpace();
    for (;;) {
        char head[4];
        if (!readFully(0, head, 4))
            return 0;
        const quint32 size = qFromBigEndian<quint32>(head);
        if (size > maxRequest)
            return 1;
        QByteArray bytes(qsizetype(size), Qt::Uninitialized);
        if (!readFully(0, bytes.data(), size))
            return 0;
        const std::optional<Request> request = decodeRequest(bytes);
        if (!request)
            return 1;
        // The bounds hold for this request only: the address space may grow by
        // the request's allowance, and the alarm ends a decode that outlives
        // the requester's wait even if nobody is left to kill us. Only the soft
        // limit moves, within the hard one the user's session set: a limit
        // asked above the hard one would be refused whole.
        rlimit before{RLIM_INFINITY, RLIM_INFINITY};
        ::getrlimit(RLIMIT_AS, &before);
        rlimit bounded{rlim_t(addressSpace() + request->memoryLimit), before.rlim_max};
        if (before.rlim_max != RLIM_INFINITY && bounded.rlim_cur > before.rlim_max)
            bounded.rlim_cur = before.rlim_max;
        if (::setrlimit(RLIMIT_AS, &bounded) != 0)
            return 1;
        ::alarm(unsigned(request->timeLimitMs / 1000 + 2));
        const Reply reply = work(*request);
        ::alarm(0);
        ::setrlimit(RLIMIT_AS, &before);
        const QByteArray out = encodeReply(reply);
        // A helper that kept much of what it took leaves the next file to a
        // fresh one, and says so with its reply.
        const bool ending = addressSpace() > started + (1LL << 30);
        char replyHead[5];
        qToBigEndian(quint32(out.size()), replyHead);
        replyHead[4] = ending ? 1 : 0;
        if (!writeFully(1, replyHead, sizeof replyHead) || !writeFully(1, out.constData(), size_t(out.size())) || ending)
            return 0;
    }
}

} // namespace DecodeHelper
