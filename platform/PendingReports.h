#pragma once

#include <chrono>

// Background work whose result has not reached the main thread yet (deletions,
// extractions, batch renames), counted so that the quit can let each one that
// it stopped say how it ended before the held alerts are kept for the next
// start. Main thread only.
namespace PendingReports {

// One more result on its way.
void begin();
// That result has been handled on the main thread.
void end();
// After the quit: runs the events until every result begun has been handled,
// or until `bound` has passed; true in the first case.
bool await(std::chrono::milliseconds bound);

// Ends its result as it goes out of scope, however the handling returns.
struct Ending {
    Ending() = default;
    Ending(const Ending&) = delete;
    Ending& operator=(const Ending&) = delete;
    ~Ending() { end(); }
};

} // namespace PendingReports
