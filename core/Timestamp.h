#pragma once

#include <QDateTime>
#include <compare>
#include <cstdint>
#include <ctime>
#include <limits>

// A point in time as whole nanoseconds since 1970-01-01 00:00 UTC. Modification
// times are compared for exact equality (archive and checksum caches), so every
// writer and reader goes through this one type instead of floating seconds.
// Nanoseconds in 64 bits reach from 1677-09-21 to 2262-04-11; a time outside
// that range (a file dated 2400 is legal on most file systems) is held as the
// nearest end, so it still compares on the right side of every date inside.
struct Timestamp {
    int64_t ns = std::numeric_limits<int64_t>::min();

    // The "no date" value, older than any real date.
    static constexpr Timestamp none() { return {}; }
    // The ends of the range: none() stays apart from every real date.
    static constexpr Timestamp earliest() { return Timestamp{std::numeric_limits<int64_t>::min() + 1}; }
    static constexpr Timestamp latest() { return Timestamp{std::numeric_limits<int64_t>::max()}; }

    static constexpr Timestamp fromNanoseconds(int64_t n) { return Timestamp{n}; }
    static constexpr Timestamp fromSeconds(int64_t s) { return saturated(s, 1'000'000'000, 0); }
    static constexpr Timestamp fromMilliseconds(int64_t ms) { return saturated(ms, 1'000'000, 0); }
    static Timestamp fromTimespec(const timespec& t) { return saturated(int64_t(t.tv_sec), 1'000'000'000, int64_t(t.tv_nsec)); }
    static Timestamp now()
    {
        timespec t{};
        clock_gettime(CLOCK_REALTIME, &t);
        return fromTimespec(t);
    }

    constexpr bool isNone() const { return ns == std::numeric_limits<int64_t>::min(); }
    // Floor division keeps dates before 1970 on the right second. Both come
    // from the remainder, never from multiplying back: the earliest second
    // times 10^9 no longer fits in 64 bits.
    constexpr int64_t seconds() const { return ns / 1'000'000'000 - (ns % 1'000'000'000 < 0 ? 1 : 0); }
    constexpr int64_t subsecondNanos() const
    {
        const int64_t rest = ns % 1'000'000'000;
        return rest < 0 ? rest + 1'000'000'000 : rest;
    }
    timespec toTimespec() const { return timespec{time_t(seconds()), long(subsecondNanos())}; }
    QDateTime toDateTime() const { return QDateTime::fromMSecsSinceEpoch(seconds() * 1000 + subsecondNanos() / 1'000'000); }

    constexpr auto operator<=>(const Timestamp&) const = default;

private:
    // units * scale + extra, held at the nearest end of the range when it
    // does not fit.
    static constexpr Timestamp saturated(int64_t units, int64_t scale, int64_t extra)
    {
        int64_t out = 0;
        if (__builtin_mul_overflow(units, scale, &out) || __builtin_add_overflow(out, extra, &out))
            return units < 0 ? earliest() : latest();
        return out == std::numeric_limits<int64_t>::min() ? earliest() : Timestamp{out};
    }
};
