#pragma once

#include <string>

// Deletes an item for good, a folder with everything in it. The walk works on
// open folder descriptors (openat with O_NOFOLLOW, unlinkat): a symbolic link is
// removed as a link and never followed, whatever it points to, and a folder
// swapped for a link during the walk is not entered. Every entry that can be
// removed is; the first failure is kept and reported.
class TreeRemove {
public:
    struct Result {
        int error = 0;         // errno of the first failure, 0 when everything went
        std::string failedAt;  // the path where it happened
    };

    static Result run(const std::string& path);
};
