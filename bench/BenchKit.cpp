/*
 * Gives the bench programs summary figures, a timed shell command and a watch on the gaps between
 * event loop turns. start() takes three baselines (wall clock, thread CPU time, queued time); each
 * sample() measures against them and moves them on, so stretches follow one another. The probe
 * must be built, started and sampled on the watched thread, since both thread readings concern the
 * thread that asks.
 */
#include "bench/BenchKit.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace BenchKit {

namespace {

// CPU time of the calling thread: a stretch the machine's other work steals
// from the main thread shows in the wall time but not here.
qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

double ms(qint64 ns) { return double(ns) / 1e6; }

} // namespace

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Four values 1, 2, 3, 4 give index 2, so 3.
    return values[values.size() / 2];
}

double lowest(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

double timeShell(const std::string& command)
{
    QElapsedTimer timer;
    timer.start();
    char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(command.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return ms(timer.nsecsElapsed());
}

BlockProbe::BlockProbe(int intervalMs)
    : schedstat_(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC))
{
    ticker_.setTimerType(Qt::PreciseTimer);
    ticker_.setInterval(intervalMs);
    QObject::connect(&ticker_, &QTimer::timeout, [this] { sample(); });
}

BlockProbe::~BlockProbe()
{
    if (schedstat_ >= 0)
        ::close(schedstat_);
}

void BlockProbe::start()
{
    since_.start();
    lastCpu_ = threadCpuNs();
    lastQueued_ = queuedNs();
    ticker_.start();
}

void BlockProbe::stop()
{
    // A second stop must not count the idle time since the first as a stretch.
    if (!ticker_.isActive())
        return;
    sample();
    ticker_.stop();
}

void BlockProbe::clear()
{
    longestMs_ = longestCpuMs_ = longestQueuedMs_ = busiestMs_ = 0;
}

double BlockProbe::watchUntil(const std::function<void()>& begin, const bool& done)
{
    QElapsedTimer timer;
    timer.start();
    start();
    begin();
    // The ticker's turns also wake this wait, so `done` is looked at again even when no other
    // event comes.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double took = ms(timer.nsecsElapsed());
    QCoreApplication::processEvents();
    stop();
    return took;
}

void BlockProbe::sample()
{
    const double wall = ms(since_.nsecsElapsed());
    const qint64 cpu = threadCpuNs();
    const qint64 queued = queuedNs();
    // The three figures change together, to describe one stretch: 12 ms wall, 9 CPU and 2 queued
    // leave 1 asleep.
    if (wall > longestMs_) {
        longestMs_ = wall;
        longestCpuMs_ = ms(cpu - lastCpu_);
        longestQueuedMs_ = ms(queued - lastQueued_);
    }
    // Kept apart, as a shorter stretch may use more CPU than the longest.
    busiestMs_ = std::max(busiestMs_, ms(cpu - lastCpu_));
    since_.restart();
    lastCpu_ = cpu;
    lastQueued_ = queued;
}

// Time the thread spent ready to run but waiting for a CPU, from the
// scheduler's statistics (0 where the kernel keeps none).
qint64 BlockProbe::queuedNs() const
{
    char buffer[96];
    // Reading from offset 0 gets fresh figures without reopening; one byte is left for the
    // terminator.
    const ssize_t got = schedstat_ >= 0 ? ::pread(schedstat_, buffer, sizeof buffer - 1, 0) : -1;
    if (got <= 0)
        return 0;
    buffer[got] = 0;
    long long run = 0, wait = 0;
    return std::sscanf(buffer, "%lld %lld", &run, &wait) == 2 ? wait : 0;
}

} // namespace BenchKit
