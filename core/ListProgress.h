#pragma once

#include <atomic>
#include <cstdint>

// Shared between a listing running in the background and whoever waits for it:
// the listing counts the entries read so far, the waiter may ask it to stop
// (the user left the folder, or gave up on it).
struct ListProgress {
    std::atomic<int64_t> count{0};
    std::atomic<bool> stopped{false};
};
