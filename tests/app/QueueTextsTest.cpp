/*
 * Checks the numbers and wording shown for transfers: bar percentage, smoothed speed, remaining
 * time, row texts, window title, and whether quitting asks first. Inputs are plain values, with no
 * queue, worker or widget, and time is passed in as Timestamp arguments, so no result depends on
 * the real clock. Several tests walk a table of cases and print the failing one. The speed test
 * instead carries state from call to call, so its steps must stay in order.
 */
#include "app/QueueTexts.h"

#include "support/TestLanguage.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using QueueTexts::Phase;

TEST(QueueTexts, Percentage)
{
    // A total of 0 or less leaves nothing to divide by, so the finished flag alone picks 100 or 0.
    // Otherwise the result is cut down, not rounded: 299 of 300 is 99.67 and gives 99, so an
    // unfinished bar is full only once done reaches total. The 2^62 row also rules out plain
    // double division, where 2^62 - 1 rounds up to 2^62 and would give 100.
    struct Case {
        int64_t total, done;
        bool finished;
        int expected;
    } cases[] = {
        {0, 0, true, 100},      // finished without bytes: full bar
        {0, 0, false, 0},       // waiting
        {-1, 0, true, 100},
        {400, 1000, false, 100}, // inconsistent counters never pass 100
        {300, 100, false, 33},  // truncated
        {300, 299, false, 99},
        {300, 300, false, 100},
        {int64_t(1) << 62, (int64_t(1) << 62) - 1, false, 99}, // no overflow in done × 100
        {100, -5, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QueueTexts::percent(c.total, c.done, c.finished), c.expected) << c.total << " " << c.done;
}

TEST(QueueTexts, SpeedIsSampledOncePerSecondAndSmoothed)
{
    constexpr int64_t MB = 1'000'000;
    double speed = 0;
    int64_t lastBytes = 0;
    Timestamp lastTick = Timestamp::fromSeconds(1000);
    // The fields refer to the three locals, so each call's effect is read back from speed,
    // lastBytes and lastTick.
    QueueTexts::SpeedFields f{speed, lastBytes, lastTick};

    // Refreshes every 0.5 s: only every second one samples.
    QueueTexts::sampleSpeed(f, 5 * MB, Timestamp::fromNanoseconds(1000'500'000'000));
    EXPECT_EQ(speed, 0.0);
    QueueTexts::sampleSpeed(f, 10 * MB, Timestamp::fromSeconds(1001));
    EXPECT_DOUBLE_EQ(speed, 10.0 * MB); // first sample taken unchanged
    EXPECT_EQ(lastBytes, 10 * MB);
    EXPECT_EQ(lastTick, Timestamp::fromSeconds(1001));

    QueueTexts::sampleSpeed(f, 20 * MB, Timestamp::fromNanoseconds(1001'500'000'000));
    EXPECT_DOUBLE_EQ(speed, 10.0 * MB);
    // 20 MB came in since the sample at 1001 s, as the call at 1001.5 s left the base untouched.
    // The new speed is 0.6 × 10 + 0.4 × 20 = 14 MB/s.
    QueueTexts::sampleSpeed(f, 30 * MB, Timestamp::fromSeconds(1002)); // 20 MB/s
    EXPECT_DOUBLE_EQ(speed, 14.0 * MB);

    // A paused job's samples fall towards 0.
    QueueTexts::sampleSpeed(f, 30 * MB, Timestamp::fromSeconds(1004));
    // No bytes in 2 s is a sample of 0, so only the old share stays: 0.6 × 14 = 8.4 MB/s.
    EXPECT_DOUBLE_EQ(speed, 0.6 * 14.0 * MB);

    // A job that waited counts its waiting time in the first sample.
    double s2 = 0;
    int64_t b2 = 0;
    Timestamp t2 = Timestamp::fromSeconds(0);
    QueueTexts::sampleSpeed({s2, b2, t2}, 100, Timestamp::fromSeconds(10));
    EXPECT_DOUBLE_EQ(s2, 10.0);
}

TEST(QueueTexts, RemainingTimeOnlyWhenRepresentable)
{
    EXPECT_EQ(QueueTexts::remaining(1000, 500, 100.0).value_or(QString()), QStringLiteral("00:05"));
    // 100000 bytes at 10 per second are 10000 s; the hours field appears only when needed.
    EXPECT_EQ(QueueTexts::remaining(100000, 0, 10.0).value_or(QString()), QStringLiteral("2:46:40"));
    EXPECT_FALSE(QueueTexts::remaining(1000, 1000, 100.0)); // nothing left
    EXPECT_FALSE(QueueTexts::remaining(1000, 500, 0.0));
    EXPECT_FALSE(QueueTexts::remaining(1000, 500, -3.0));
    // NaN compares false with everything, so a check for speed <= 0 alone would let it through.
    EXPECT_FALSE(QueueTexts::remaining(1000, 500, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(QueueTexts::remaining(std::numeric_limits<int64_t>::max(), 0, 1e-300)); // infinite
    EXPECT_FALSE(QueueTexts::remaining(int64_t(1) << 60, 0, 1e-3));                     // beyond the format
}

TEST(QueueTexts, InfoTexts)
{
    ScopedLanguage english(true);
    const Timestamp t0 = Timestamp::fromSeconds(100);
    // Parts with nothing to say drop out, but a missing speed keeps the separator before the file
    // name. Units step by 1024: 8192 bytes left at 2048 per second give 00:04, and a finished job
    // shows its size and duration, 165 - 100 = 65 s.
    struct Case {
        const char* name;
        Phase phase;
        double speed;
        int64_t total, done;
        std::string current;
        Timestamp started, finished;
        QString expected;
    } cases[] = {
        {"waiting", Phase::pending, 5, 10, 0, "/x/y", t0, t0, QString()},
        {"running, all parts", Phase::running, 2048, 10240, 2048, "/src/dir/photo.jpg", t0, t0,
         QStringLiteral("2 KB/s · 00:04 · photo.jpg")},
        {"running without speed yet", Phase::running, 0, 10240, 0, "/src/a.txt", t0, t0, QStringLiteral(" · a.txt")},
        {"running, counters at the end, no file", Phase::running, 1024, 4096, 4096, "", t0, t0, QStringLiteral("1 KB/s")},
        {"running, absurd speed gives no remaining time", Phase::running, 1e-250, 4096, 0, "", t0, t0,
         QStringLiteral("0 bytes/s")},
        {"finished", Phase::finished, 0, 1536, 1536, "", t0, Timestamp::fromSeconds(165), QStringLiteral("1.5 KB · 01:05")},
        {"cancelled while waiting", Phase::finished, 0, 0, 0, "", t0, t0, QStringLiteral("0 bytes · 00:00")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QueueTexts::info(c.phase, c.speed, c.total, c.done, c.current, c.started, c.finished), c.expected)
            << c.name;
}

TEST(QueueTexts, OperationTextsInBothLanguages)
{
    {
        ScopedLanguage english(true);
        EXPECT_EQ(QueueTexts::operation(false, QStringLiteral("Paused")), QStringLiteral("Copy — Paused"));
        EXPECT_EQ(QueueTexts::operation(true, QStringLiteral("Done")), QStringLiteral("Move — Done"));
    }
    // The English scope has closed, so French applies again. Only the operation word is translated
    // here; the state text is joined on as given.
    EXPECT_EQ(QueueTexts::operation(false, QStringLiteral("En cours")), QStringLiteral("Copie — En cours"));
    EXPECT_EQ(QueueTexts::operation(true, QStringLiteral("Terminé")), QStringLiteral("Déplacement — Terminé"));
}

TEST(QueueTexts, OverallPercentForTitleAndBadge)
{
    using L = QueueTexts::Load;
    // Each load is an unfinished flag, total and done. Unfinished jobs are summed before dividing:
    // (50 + 150) / (100 + 300) is 50 %, and the finished 1000 stays out. No value means no
    // percentage is shown, unlike 0.
    struct Case {
        const char* name;
        std::vector<L> jobs;
        std::optional<int> expected;
    } cases[] = {
        {"empty queue", {}, std::nullopt},
        {"only finished jobs", {{false, 100, 100}}, std::nullopt},
        {"two running", {{true, 100, 50}, {true, 300, 150}, {false, 1000, 0}}, 50},
        {"waiting job adds nothing", {{true, 100, 50}, {true, 0, 0}}, 50},
        {"scanning, total still 0", {{true, 0, 0}}, 0},
        {"counters ahead of the total are clamped", {{true, 100, 250}}, 100},
        {"negative done shows nothing", {{true, 100, -500}}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QueueTexts::overallPercent(c.jobs), c.expected) << c.name;
    EXPECT_EQ(QueueTexts::windowTitle(std::nullopt), QStringLiteral("Tarvelo"));
    EXPECT_EQ(QueueTexts::windowTitle(42), QStringLiteral("Tarvelo — 42 %"));
}

TEST(QueueTexts, QuitAsksOnlyWithUnfinishedJobs)
{
    EXPECT_FALSE(QueueTexts::quitNeedsQuestion({}));
    EXPECT_FALSE(QueueTexts::quitNeedsQuestion({{false, 1, 1}, {false, 0, 0}}));
    // The flag decides, not the bytes: a job with no total yet still makes the quit ask.
    EXPECT_TRUE(QueueTexts::quitNeedsQuestion({{false, 1, 1}, {true, 0, 0}}));
}
