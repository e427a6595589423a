#pragma once

#include <QDateTime>
#include <compare>
#include <cstdint>
#include <ctime>
#include <limits>

// A point in time as whole nanoseconds since 1970-01-01 00:00 UTC. Modification
// times are compared for exact equality (archive and checksum caches), so every
// writer and reader goes through this one type instead of floating seconds.
struct Timestamp {
    int64_t ns = std::numeric_limits<int64_t>::min();

    // The "no date" value, older than any real date.
    static constexpr Timestamp none() { return {}; }
    static constexpr Timestamp fromNanoseconds(int64_t n) { return Timestamp{n}; }
    static constexpr Timestamp fromSeconds(int64_t s) { return Timestamp{s * 1'000'000'000}; }
    static Timestamp fromTimespec(const timespec& t)
    {
        return Timestamp{int64_t(t.tv_sec) * 1'000'000'000 + int64_t(t.tv_nsec)};
    }
    static Timestamp now()
    {
        timespec t{};
        clock_gettime(CLOCK_REALTIME, &t);
        return fromTimespec(t);
    }

    constexpr bool isNone() const { return ns == std::numeric_limits<int64_t>::min(); }
    // Floor division keeps dates before 1970 on the right second.
    constexpr int64_t seconds() const { return ns >= 0 ? ns / 1'000'000'000 : -((-(ns + 1)) / 1'000'000'000) - 1; }
    constexpr int64_t subsecondNanos() const { return ns - seconds() * 1'000'000'000; }
    timespec toTimespec() const { return timespec{time_t(seconds()), long(subsecondNanos())}; }
    QDateTime toDateTime() const { return QDateTime::fromMSecsSinceEpoch(seconds() * 1000 + subsecondNanos() / 1'000'000); }

    constexpr auto operator<=>(const Timestamp&) const = default;
};
