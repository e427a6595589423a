/*
 * Checks how times turn into a signed 64-bit count of nanoseconds and back. Conversions from
 * seconds, milliseconds and timespec must clamp to earliest() or latest() instead of wrapping, so
 * that comparisons keep their direction. The lowest count of all is kept for none(), one below
 * earliest(), and splitting must work even there.
 */
#include "core/Timestamp.h"

#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

constexpr int64_t year1600 = -11'676'096'000;
constexpr int64_t year2100 = 4'102'444'800;
constexpr int64_t year2400 = 13'569'465'600;
constexpr int64_t year3000 = 32'503'680'000;
constexpr int64_t maxSeconds = std::numeric_limits<int64_t>::max();
constexpr int64_t minSeconds = std::numeric_limits<int64_t>::min();

TEST(Timestamp, TimesBeyondTheRangeHoldTheNearestEnd)
{
    struct Case {
        int64_t seconds;
        long nanos;
        Timestamp expected;
    };
    const std::vector<Case> cases = {
        {0, 0, Timestamp::fromNanoseconds(0)},
        {year2100, 5, Timestamp::fromNanoseconds(year2100 * 1'000'000'000 + 5)},
        {-1, 999'999'999, Timestamp::fromNanoseconds(-1)},
        {9'223'372'036, 854'775'807, Timestamp::latest()}, // the last nanosecond that fits
        {9'223'372'036, 854'775'808, Timestamp::latest()},
        {year2400, 0, Timestamp::latest()},
        {maxSeconds, 999'999'999, Timestamp::latest()},
        {year1600, 0, Timestamp::earliest()},
        {-9'223'372'037, 0, Timestamp::earliest()},
        {minSeconds, 0, Timestamp::earliest()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Timestamp::fromTimespec(timespec{time_t(c.seconds), c.nanos}), c.expected) << c.seconds;
        // fromSeconds takes no nanoseconds, so only the whole-second rows apply to it.
        if (c.nanos == 0) {
            EXPECT_EQ(Timestamp::fromSeconds(c.seconds), c.expected) << c.seconds;
        }
    }
    // Clamping stops one nanosecond above the lowest count, or a very old date would read as no
    // time at all.
    EXPECT_FALSE(Timestamp::fromSeconds(minSeconds).isNone());
    // The milliseconds themselves fit in 64 bits; only scaling them to nanoseconds goes out of
    // range.
    EXPECT_EQ(Timestamp::fromMilliseconds(year3000 * 1000), Timestamp::latest());
    EXPECT_EQ(Timestamp::fromMilliseconds(year1600 * 1000), Timestamp::earliest());
    EXPECT_EQ(Timestamp::fromMilliseconds(-1500), Timestamp::fromNanoseconds(-1'500'000'000));
}

TEST(Timestamp, FarDatesStillCompareOnTheRightSide)
{
    const Timestamp now = Timestamp::fromSeconds(1'700'000'000);
    EXPECT_GT(Timestamp::fromSeconds(year2400), Timestamp::fromSeconds(year2100));
    EXPECT_GT(Timestamp::fromSeconds(year3000), now);
    EXPECT_LT(Timestamp::fromSeconds(year1600), now);
    EXPECT_GT(Timestamp::fromSeconds(year1600), Timestamp::none());
    // Clamping loses the date: 2400 and 3000 both become latest(), so order holds only against
    // times within the range.
    EXPECT_EQ(Timestamp::fromSeconds(year2400).seconds(), Timestamp::latest().seconds());
}

TEST(Timestamp, EveryValueSplitsIntoASecondAndNanosecondsWithoutOverflow)
{
    // Evaluated by the compiler, which refuses any signed overflow on the way.
    static_assert(Timestamp::earliest().seconds() == -9'223'372'037);
    static_assert(Timestamp::earliest().subsecondNanos() == 145'224'193);
    static_assert(Timestamp::none().subsecondNanos() == 145'224'192);
    static_assert(Timestamp::latest().subsecondNanos() == 854'775'807);

    // Negative counts round down to the second: -1 splits into -1 s and 999,999,999 ns, and
    // -1,000,000,001 into -2 s and 999,999,999 ns.
    const std::vector<Timestamp> values = {
        Timestamp::none(), Timestamp::earliest(), Timestamp::fromSeconds(year1600), Timestamp::fromNanoseconds(-1'000'000'001),
        Timestamp::fromNanoseconds(-1'000'000'000), Timestamp::fromNanoseconds(-1), Timestamp::fromNanoseconds(0),
        Timestamp::fromNanoseconds(999'999'999), Timestamp::fromSeconds(year2100), Timestamp::latest(),
    };
    for (const Timestamp& t : values) {
        const timespec split = t.toTimespec();
        EXPECT_GE(split.tv_nsec, 0) << t.ns;
        EXPECT_LT(split.tv_nsec, 1'000'000'000) << t.ns;
        // In 64 bits the product would overflow for earliest(): -9,223,372,037 s lies below the
        // range until the nanoseconds are added.
        EXPECT_EQ(__int128(split.tv_sec) * 1'000'000'000 + split.tv_nsec, __int128(t.ns)) << t.ns;
        // none() splits into a time just below earliest(), the floor for converted times, so no
        // round trip is expected of it.
        if (!t.isNone()) {
            EXPECT_EQ(Timestamp::fromTimespec(split), t) << t.ns;
        }
    }
}

} // namespace
