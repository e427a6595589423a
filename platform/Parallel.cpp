/*
 * Spreads numbered parts over threads, with the caller working too instead of only waiting.
 */
#include "platform/Parallel.h"

#include <system_error>
#include <thread>
#include <vector>

namespace Parallel {

void run(size_t count, const std::function<void(size_t part)>& part)
{
    std::vector<std::thread> workers;
    workers.reserve(count);
    // The threads are joined however this ends, also when a part throws.
    struct Join {
        std::vector<std::thread>& workers;
        ~Join()
        {
            for (std::thread& worker : workers)
                worker.join();
        }
    } join{workers};
    // The first part without a thread. With a count of 4 and a refusal at 2, it stays 2: the
    // caller runs part 0, then 2 and 3.
    size_t started = 1;
    for (; started < count; ++started) {
        try {
            workers.emplace_back(part, started);
        } catch (const std::system_error&) {
            break;
        }
    }
    part(0);
    for (size_t left = started; left < count; ++left)
        part(left);
}

} // namespace Parallel
