#pragma once

#include "core/SysError.h"
#include "platform/CancelToken.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

// Deletes an item for good, a folder with everything in it. The walk works on
// open folder descriptors (openat with O_NOFOLLOW, unlinkat): a symbolic link is
// removed as a link and never followed, whatever it points to, and a folder
// swapped for a link during the walk is not entered. It stays on the item's own
// file system: a folder on which another volume is mounted (a stick, a bind
// mount) is neither entered nor removed. A bounded number of descriptors stays
// open however deep the tree. Every entry that can be removed is; the first
// failure is kept and reported.
class TreeRemove {
public:
    struct Result {
        int error = 0;            // errno of the first failure, 0 when everything went
        std::string failedAt;     // the path where it happened
        bool otherVolume = false; // failedAt is a mount point, left untouched
        bool cancelled = false;   // stopped by the token; the rest stays

        bool ok() const { return error == 0 && !otherVolume && !cancelled; }
        // The first failure as the user reads it (not for a cancellation).
        SysError failure() const;
    };
    struct Options {
        const CancelToken* cancel = nullptr;   // checked before every entry
        std::atomic<int64_t>* removed = nullptr; // counts the entries removed
    };

    static Result run(const std::string& path);
    static Result run(const std::string& path, const Options& options);
    // The item `name` of the folder held open as `parent` (any descriptor of
    // it); `path` names the item in the result.
    static Result runAt(int parent, const std::string& name, const std::string& path, const Options& options);

    // Levels whose folders stay open; deeper, a folder is let go while its
    // sub-folder is emptied and taken back through "..".
    static constexpr int kHeldLevels = 48;

    // Test seam: called before every removal (unlinkat) with the entry's path.
    static inline std::function<void(const std::string& path)> beforeRemove;
};
