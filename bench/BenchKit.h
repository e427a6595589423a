#pragma once

// What the bench programs share: the figures of a series of pairs, the reference
// tool's command line timed, and a probe of the main thread's event loop.
#include <QElapsedTimer>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

namespace BenchKit {

// The middle value (the upper one of an even count); 0 for none.
double median(std::vector<double> values);
// The smallest value; 0 for none.
double lowest(const std::vector<double>& values);

// Runs round `round` of a pair: ours first in even rounds, the reference first
// in odd ones, so that neither side always meets the caches the other left.
template <class Ours, class Theirs>
void inTurn(int round, Ours&& ours, Theirs&& theirs)
{
    if (round % 2 == 0) {
        ours();
        theirs();
    } else {
        theirs();
        ours();
    }
}

// Runs a reference tool's command line through /bin/sh in the same process tree
// as the code it is compared with, and gives its wall time in milliseconds (-1
// when it could not be started).
double timeShell(const std::string& command);

// A timer on the main thread that turns every millisecond or so while the event
// loop runs: the longest stretch between two of its turns is the longest time
// the main thread kept the user waiting. For that stretch it also tells apart
// the thread's own CPU time and its time ready to run but waiting for a CPU; the
// rest it slept (a lock, a disk write, a page fault) or, in a virtual machine,
// its CPU was lent elsewhere by the host.
class BlockProbe {
public:
    explicit BlockProbe(int intervalMs = 1);
    ~BlockProbe();
    BlockProbe(const BlockProbe&) = delete;
    BlockProbe& operator=(const BlockProbe&) = delete;

    // Starts watching; the first stretch starts now. The figures are kept from
    // any earlier watch until clear().
    void start();
    // Notes the stretch up to now (what the last event held up counts too) and
    // stops watching.
    void stop();
    void clear();
    // Calls `begin`, then runs the event loop until `done` holds, watching from
    // before `begin` to the end of the last event. Gives the time from `begin`
    // until `done` in milliseconds.
    double watchUntil(const std::function<void()>& begin, const bool& done);

    double longestMs() const { return longestMs_; }
    double longestCpuMs() const { return longestCpuMs_; }       // of the longest stretch
    double longestQueuedMs() const { return longestQueuedMs_; } // of the longest stretch
    // The most CPU time the main thread used in any one stretch.
    double busiestMs() const { return busiestMs_; }

private:
    void sample();
    qint64 queuedNs() const;

    QTimer ticker_;
    QElapsedTimer since_;
    int schedstat_ = -1;
    qint64 lastCpu_ = 0;
    qint64 lastQueued_ = 0;
    double longestMs_ = 0;
    double longestCpuMs_ = 0;
    double longestQueuedMs_ = 0;
    double busiestMs_ = 0;
};

} // namespace BenchKit
