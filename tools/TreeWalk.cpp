#include "tools/TreeWalk.h"

#include "core/MountTable.h"

#include <atomic>
#include <sys/stat.h>
#include <thread>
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
    struct stat rootStat {};
    if (::stat(root.c_str(), &rootStat) != 0)
        return false;
    std::atomic<bool> stopped{false};
    std::vector<std::string> folders;
    DirWalk top;
    top.cancel = token;
    top.statEveryEntry = readStatus;
    top.onEntry = [&](const DirWalk::Entry& entry) {
        if (skipHidden && !entry.name.empty() && entry.name.front() == '.')
            return DirWalk::Action::Skip;
        if (!visit(entry, 0)) {
            stopped = true;
            return DirWalk::Action::Stop;
        }
        if (S_ISDIR(entry.st.st_mode)) {
            // Entered the way DirWalk enters folders: not a mounted virtual file system.
            if (entry.st.st_dev == rootStat.st_dev
                || !DirWalk::isVirtualFileSystemType(MountTable::typeOfDevice(entry.st.st_dev)))
                folders.push_back(entry.path);
            return DirWalk::Action::Skip;
        }
        return DirWalk::Action::Continue;
    };
    if (!top.walk(root) || stopped)
        return false;

    std::atomic<size_t> next{0};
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
            return DirWalk::Action::Continue;
        };
        for (size_t i = next++; i < folders.size() && !stopped; i = next++)
            walker.walk(folders[i]);
    };
    const unsigned count = std::max(1u, std::min<unsigned>(threads, unsigned(folders.size())));
    {
        std::vector<std::jthread> pool;
        for (unsigned w = 1; w < count; ++w)
            pool.emplace_back(work, w);
        work(0);
    }
    return !stopped && !isCancelled(token);
}

} // namespace TreeWalk
