#include "tools/TreeWalk.h"

#include "core/MountTable.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace TreeWalk {

bool walk(const std::string& root, bool skipHidden, const CancelTokenPtr& token,
          const std::function<bool(const DirWalk::Entry&)>& visit)
{
    DirWalk walker;
    walker.cancel = token;
    walker.skipVirtualFileSystems = true;
    walker.onEntry = [&](const DirWalk::Entry& entry) {
        if (skipHidden && !entry.name.empty() && entry.name.front() == '.')
            return DirWalk::Action::Skip;
        return visit(entry) ? DirWalk::Action::Continue : DirWalk::Action::Stop;
    };
    return walker.walk(root);
}

bool walkParallel(const std::string& root, bool skipHidden, bool readStatus, const CancelTokenPtr& token,
                  unsigned threads,
                  const std::function<bool(const DirWalk::Entry&, unsigned worker)>& visit)
{
    const int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0)
        return false;
    struct stat rootStat {};
    ::fstat(rootFd, &rootStat);
    threads = std::max(1u, threads);

    // Folders waiting for a worker, each already open relative to its parent.
    // A worker hands a sub-folder over only while few are waiting and walks it
    // itself otherwise, so a tree with most of its items in one branch is
    // still shared out, and the open descriptors stay few.
    struct Folder {
        int fd;
        std::string path;
    };
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Folder> waiting{{rootFd, root}};
    std::atomic<size_t> waitingCount{1};
    unsigned busy = 0;
    std::atomic<bool> stopped{false};
    const size_t handOverBelow = 2 * size_t(threads);

    auto work = [&](unsigned worker) {
        DirWalk walker;
        walker.cancel = token;
        walker.statEveryEntry = readStatus;
        walker.onEntry = [&](const DirWalk::Entry& entry) {
            if (stopped.load(std::memory_order_relaxed))
                return DirWalk::Action::Stop;
            if (skipHidden && !entry.name.empty() && entry.name.front() == '.')
                return DirWalk::Action::Skip;
            if (!visit(entry, worker)) {
                stopped = true;
                return DirWalk::Action::Stop;
            }
            if (!S_ISDIR(entry.st.st_mode) || waitingCount.load(std::memory_order_relaxed) >= handOverBelow)
                return DirWalk::Action::Continue;
            // Entered the way DirWalk enters folders: not a mounted virtual file system.
            if (entry.st.st_dev != rootStat.st_dev
                && DirWalk::isVirtualFileSystemType(MountTable::typeOfDevice(entry.st.st_dev)))
                return DirWalk::Action::Skip;
            const int fd = ::openat(entry.parentFd, std::string(entry.name).c_str(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                return DirWalk::Action::Skip; // unreadable: passed over, as the walk does
            {
                std::lock_guard guard(lock);
                waiting.push_back({fd, entry.path});
                waitingCount = waiting.size();
            }
            changed.notify_one();
            return DirWalk::Action::Skip;
        };
        std::unique_lock guard(lock);
        for (;;) {
            changed.wait(guard, [&] { return !waiting.empty() || busy == 0; });
            if (waiting.empty())
                break;
            Folder folder = std::move(waiting.front());
            waiting.pop_front();
            waitingCount = waiting.size();
            if (stopped || isCancelled(token)) {
                ::close(folder.fd);
                continue;
            }
            ++busy;
            guard.unlock();
            walker.walkOpen(folder.fd, folder.path);
            guard.lock();
            --busy;
            if (busy == 0 && waiting.empty())
                changed.notify_all();
        }
        // The queue may have been emptied without a walk (the walk stopped):
        // the workers still waiting must see that nothing is left.
        changed.notify_all();
    };
    {
        std::vector<std::jthread> pool;
        for (unsigned w = 1; w < threads; ++w)
            pool.emplace_back(work, w);
        work(0);
    }
    return !stopped && !isCancelled(token);
}

} // namespace TreeWalk
