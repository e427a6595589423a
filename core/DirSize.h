#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

// The running or finished size of one folder. The computing thread updates the
// counters in place while other threads read them, so each is atomic; `complete`
// is stored last (release) and read first (acquire), so a reader that sees it true
// also sees the final counts.
class DirSize {
public:
    std::atomic<int64_t> bytes{0};   // sizes of every non-folder entry below, links excluded
    std::atomic<int64_t> files{0};   // entries below that are not folders (links included)
    std::atomic<int64_t> folders{0}; // folders below, the folder itself not counted
    std::atomic<bool> complete{false};
    std::atomic<int64_t> errors{0};  // unreadable entries or sub-folders
    // Walks measuring the folder again while this finished size stands in for
    // the new one (DirSizes::remeasure).
    std::atomic<int> remeasuring{0};

    bool isComplete() const { return complete.load(std::memory_order_acquire); }
};

using DirSizePtr = std::shared_ptr<DirSize>;
