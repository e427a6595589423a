/*
 * Tests the items below a folder against a query on up to four threads and hands the matches over
 * in batches. Workers go from the cheapest test to the dearest: name, then status, then content.
 * Matches collect in one shared batch under a mutex, while scanned items are counted per worker.
 * Whichever worker first notices that the interval has passed delivers the batch, and a last call
 * with `final` set follows unless the token was cancelled.
 */
#include "tools/SearchWalk.h"

#include "tools/SearchQuery.h"
#include "tools/TreeWalk.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <atomic>
#include <mutex>
#include <thread>

namespace SearchWalk {

void run(const std::string& folder, const SearchQuery& query, bool hiddenShown, const CancelTokenPtr& token,
         std::chrono::milliseconds interval, const Flush& flush)
{
    // hardware_concurrency() may answer 0 when it cannot tell, hence the lower bound: 0 gives 1
    // thread, 2 gives 2 and 16 gives 4.
    const unsigned threads = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    // Per-worker counts on their own cache lines: no worker waits on another
    // for an item that is not a result.
    struct alignas(64) Count {
        std::atomic<int64_t> scanned{0};
    };
    std::vector<Count> counts(threads);
    auto scannedSoFar = [&] {
        int64_t total = 0;
        for (const Count& c : counts)
            total += c.scanned.load(std::memory_order_relaxed);
        return total;
    };
    std::mutex lock;
    std::vector<Found> batch;
    using Clock = std::chrono::steady_clock;
    std::atomic<int64_t> lastFlush{Clock::now().time_since_epoch().count()};
    // The interval in the clock's own ticks, so raw counts can be compared: 300 ms is 300,000,000
    // when a tick is a nanosecond.
    const int64_t step = std::chrono::duration_cast<Clock::duration>(interval).count();

    auto consider = [&](const DirWalk::Entry& entry) {
        const bool isDir = S_ISDIR(entry.st.st_mode);
        if (!query.matchesName(entry.name, isDir))
            return;
        // The calls below need a terminated C string; the copy is made only for names that passed.
        const std::string name(entry.name);
        if (!isDir && !entry.hasStatus && !query.hasSizeOrDate() && !query.content.isEmpty()) {
            // The name passed and only the content is left to test: the file's
            // status, for the result's size and date, comes with its opening.
            struct stat opened {};
            if (query.contentMatchesAt(entry.parentFd, name.c_str(), 0, token, &opened)) {
                std::lock_guard guard(lock);
                batch.push_back({entry.path, false, int64_t(opened.st_size), Timestamp::fromTimespec(opened.st_mtim)});
            }
            return;
        }
        // Most names fail above; only the others have their status read.
        struct stat full = entry.st;
        // An item that vanished or cannot be read since it was listed is left out. For a link this
        // reads the link's own status, not its target's.
        if (!entry.hasStatus && ::fstatat(entry.parentFd, name.c_str(), &full, AT_SYMLINK_NOFOLLOW) != 0)
            return;
        const int64_t size = isDir ? 0 : int64_t(full.st_size);
        const Timestamp date = Timestamp::fromTimespec(full.st_mtim);
        if (query.matches(entry.name, isDir, size, date)
            && (isDir || query.contentMatchesAt(entry.parentFd, name.c_str(), size, token))) {
            std::lock_guard guard(lock);
            batch.push_back({entry.path, isDir, size, date});
        }
    };
    TreeWalk::walkParallel(folder, !hiddenShown, false, token, threads, [&](const DirWalk::Entry& entry, unsigned worker) {
        if (isCancelled(token))
            return false;
        counts[worker].scanned.fetch_add(1, std::memory_order_relaxed);
        consider(entry);
        const int64_t now = Clock::now().time_since_epoch().count();
        // Tested once without the lock, to keep the usual case cheap, and again under it, because
        // another worker may have delivered meanwhile. The callback runs with the lock held, so it
        // must be brief: workers with a match wait for it.
        if (now - lastFlush.load(std::memory_order_relaxed) > step) {
            std::lock_guard guard(lock);
            if (now - lastFlush.load(std::memory_order_relaxed) > step && !isCancelled(token)) {
                lastFlush.store(now, std::memory_order_relaxed);
                flush(std::exchange(batch, {}), scannedSoFar(), false);
            }
        }
        return true;
    });
    if (isCancelled(token))
        return;
    // Sent even with an empty batch, as `final` is how the receiver learns that the walk is
    // complete.
    flush(std::exchange(batch, {}), scannedSoFar(), true);
}

} // namespace SearchWalk
