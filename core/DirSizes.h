#pragma once

#include "platform/CancelToken.h"
#include "core/DirSize.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// The process-wide folder-size cache. Every pane and every later visit reuses a
// finished size; changes that may alter a folder's contents invalidate it.
class DirSizes {
public:
    // Called on the computing thread with the folder as passed and its entry.
    using Progress = std::function<void(const std::string& folder, const DirSizePtr& size)>;

    // Measures each folder in order on the calling thread (a background queue).
    // A finished cached size is reported once and reused unless `force`. Reports
    // come at most every 0.25 s while a folder is walked, then once when complete.
    // Returns when all are done or the token is cancelled.
    static void compute(const std::vector<std::string>& folders, bool force, const CancelTokenPtr& token,
                        const Progress& progress);

    // Measures each folder again while its finished size, when it has one, stays
    // in the cache (marked as being measured) until the new walk replaces it; a
    // folder without one is measured as by `compute`. The progress sees the
    // standing entry when the walk starts and the entry in the cache at its end.
    static void remeasure(const std::vector<std::string>& folders, const CancelTokenPtr& token,
                          const Progress& progress);

    // The entry stored for the path's folder key, finished or running; null when none.
    static DirSizePtr get(const std::string& path);

    // Drops the entries of the path, of every folder above it and of every folder below it.
    static void invalidate(const std::string& path);

    // The cache key of a path: one trailing "/" removed, except from "/" itself.
    static std::string key(const std::string& path);

    // Least time between two reports of a running walk. Tests lower it to get a
    // report after every entry; nothing changes it while a walk runs.
    static inline std::chrono::milliseconds reportInterval{250};

    // Test seam: called on the computing thread before each folder is walked,
    // with the computation's token (a test holds a walk there until it is
    // cancelled). Set it while no walk runs.
    static inline std::function<void(const std::string& folder, const CancelTokenPtr& token)> beforeWalk;

private:
    static void walk(const std::string& folder, const DirSizePtr& size, const CancelTokenPtr& token,
                     const Progress& progress, bool& cancelled);

    static std::mutex lock_;
    static std::unordered_map<std::string, DirSizePtr> cache_;
};
