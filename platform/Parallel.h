#pragma once

#include <cstddef>
#include <functional>

// Work split in parts that may run side by side.
namespace Parallel {

// Runs part(0) … part(count - 1) and returns once all have ended: part 0 on the
// calling thread, each other part on a thread of its own. When the system
// refuses a thread (too many threads or too little memory for another stack),
// the parts left without one run on the calling thread instead, one after the
// other: fewer threads, never a failure.
void run(size_t count, const std::function<void(size_t part)>& part);

} // namespace Parallel
