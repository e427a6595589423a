/*
 * Serves media descriptions from a cache and reads the missing ones on one background thread. A
 * request is answered at once when its text is cached or the item can have none; otherwise its
 * callback joins the list for its key, and the first request queues a read. The reader stores the
 * text, takes the list and posts the callbacks to the main thread. One lock guards the cache and
 * the lists.
 */
#include "tools/MediaInfo.h"

#include "core/FileItem.h"
#include "platform/Background.h"
#include "tools/MediaRead.h"
#include "core/Lang.h"
#include "platform/DecodeHelper.h"
#include "viewer/Media.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <charconv>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace MediaInfo {

namespace {

struct State {
    std::mutex lock;
    std::unordered_map<std::string, QString> cache;
    // Keys being read, each with every callback waiting for it.
    std::unordered_map<std::string, std::vector<std::function<void()>>> pending;
    QThreadPool queue; // one thread: files are read one at a time, in request order

    State()
    {
        queue.setMaxThreadCount(1);
        queue.setThreadPriority(QThread::LowPriority);
        queue.setExpiryTimeout(-1);
        queue.setObjectName(QStringLiteral("tarvelo.media"));
    }
};

State& state()
{
    static State* s = new State; // lives until exit; the reader thread may still run then
    return *s;
}

} // namespace

std::string key(const std::string& path, double seconds)
{
    // The digits are the shortest that read back as the same double: "/a.jpg" at 1.5 seconds gives
    // "/a.jpg|1.5". to_chars writes no NUL, hence the explicit end.
    char digits[64];
    const auto result = std::to_chars(digits, digits + sizeof digits, seconds);
    return path + '|' + std::string(digits, result.ptr);
}

std::optional<QString> get(const FileItem& item, std::function<void()> done)
{
    if (item.isDir)
        return QString();
    const double seconds = item.date.isNone() ? 0.0 : double(item.date.ns) / 1e9;
    std::string k = key(item.path, seconds);
    State& s = state();
    std::lock_guard guard(s.lock);
    if (auto hit = s.cache.find(k); hit != s.cache.end())
        return hit->second;
    if (auto waiting = s.pending.find(k); waiting != s.pending.end()) {
        if (done)
            waiting->second.push_back(std::move(done));
        return std::nullopt;
    }
    if (!Media::isImage(item.path) && !Media::isPlayable(item.path)) {
        s.cache.emplace(std::move(k), QString());
        return QString();
    }
    std::vector<std::function<void()>> callbacks;
    if (done)
        callbacks.push_back(std::move(done));
    // Entered even when there is no callback: the entry itself marks the read as queued, so a
    // second request for the key does not start another.
    s.pending.emplace(k, std::move(callbacks));
    Background::start([path = item.path, k] {
        QString text = read(path);
        State& st = state();
        std::vector<std::function<void()>> callbacks;
        {
            // Text and waiting list change under one lock, so get() cannot fall between the two
            // and queue the file again. The callbacks run later without the lock, which is not
            // recursive and which a callback calling get() takes.
            std::lock_guard guard(st.lock);
            st.cache.emplace(k, std::move(text));
            if (auto waiting = st.pending.find(k); waiting != st.pending.end()) {
                callbacks = std::move(waiting->second);
                st.pending.erase(waiting);
            }
        }
        if (callbacks.empty())
            return;
        Background::post(qApp, [callbacks = std::move(callbacks)] {
            for (const auto& callback : callbacks)
                callback();
        });
    }, {.pool = &s.queue});
    return std::nullopt;
}

void stopReading()
{
    State& s = state();
    std::lock_guard guard(s.lock);
    s.queue.clear();
    s.pending.clear();
}

QString read(const std::string& path)
{
    DecodeHelper::Request request;
    request.job = DecodeHelper::Job::mediaDescription;
    request.path = path;
    request.memoryLimit = memoryLimitBytes;
    request.timeLimitMs = timeLimitMs;
    request.english = Lang::en();
    const std::optional<DecodeHelper::Reply> reply = DecodeHelper::run(request);
    // A failed read is cached by get() as the empty text too, so the file is not tried again until
    // its date changes.
    return reply && !reply->texts.isEmpty() ? reply->texts.front() : QString();
}

QString readHere(const std::string& path)
{
    if (Media::isImage(path))
        return MediaRead::image(path);
    return MediaRead::playable(path);
}

QString duration(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return {};
    // Beyond any real recording; keeps the rounding within a 64-bit integer.
    constexpr double longest = 1e15;
    // Rounded before the format is chosen: 3599.6 becomes 3600 and reads "1:00:00", not "60:00".
    const long long whole = std::llround(std::min(seconds, longest));
    const long long h = whole / 3600, m = whole / 60 % 60, s = whole % 60;
    if (whole < 3600)
        return QString::asprintf("%lld:%02lld", whole / 60, s);
    return QString::asprintf("%lld:%02lld:%02lld", h, m, s);
}

} // namespace MediaInfo
