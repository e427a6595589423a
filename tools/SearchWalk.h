#pragma once

#include "platform/CancelToken.h"
#include "core/Timestamp.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class SearchQuery;

// The search window's walk without the window: every item below a folder is
// tested with the query (content read only for files that pass the rest), on
// several threads, and the results are handed over in batches.
namespace SearchWalk {

struct Found {
    std::string path;
    bool isDir = false;
    int64_t size = 0;
    Timestamp date;
};

// Gets the results met since the last call and the count of items scanned so
// far. Called from the walking threads, one call at a time, whenever more than
// `interval` has passed since the last one, then once with `final` set at the
// end, unless the token was set first.
using Flush = std::function<void(std::vector<Found> batch, int64_t scanned, bool final)>;

// Walks `folder` (not the folder itself): links are not followed, unreadable
// folders passed over, hidden items and their contents skipped unless
// `hiddenShown`. Results come in the order the threads meet them.
void run(const std::string& folder, const SearchQuery& query, bool hiddenShown, const CancelTokenPtr& token,
         std::chrono::milliseconds interval, const Flush& flush);

} // namespace SearchWalk
