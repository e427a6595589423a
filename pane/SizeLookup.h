#pragma once

#include "platform/CancelToken.h"

#include <cstdint>

class QThreadPool;
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The pane's use of the folder-size cache, in one place: the size column, the
// size sort and the status line all read a folder's size the same way.
namespace SizeLookup {

struct Info {
    int64_t bytes = 0;
    int64_t files = 0;
    int64_t folders = 0;
    bool complete = false;
    bool remeasuring = false; // a finished size standing while the folder is measured again
};

// The cached entry of a folder or package, finished or still running.
std::optional<Info> get(const std::string& path);
// Its byte count, or -1 when the cache has no entry.
int64_t bytes(const std::string& path);

// The threads that walk folders for their sizes. Walks can take minutes; kept
// apart from the shared pool, they never hold back what the user is waiting
// for (a listing, a deletion) however many of them run.
QThreadPool& pool();

// How a measure treats a folder that has a finished size.
enum class Measure {
    cached,    // the size is taken as it is
    force,     // it is dropped and the folder measured from nothing
    remeasure, // it stays shown, marked, until the new one replaces it
};

// Measures the folders in order on the calling thread; `report` gets each
// folder's path and whether its size is complete.
void compute(const std::vector<std::string>& folders, Measure measure, const CancelTokenPtr& token,
             const std::function<void(const std::string&, bool complete)>& report);

} // namespace SizeLookup
