/*
 * Measures folders by walking their trees and keeps the counts in a map shared by the whole
 * process. A forced or first measurement stores its entry before walking, so other threads can
 * watch the counts grow. A repeated measurement counts into a separate object and swaps it in at
 * the end. Both hand the tree to one walking helper, which adds up entries and reports
 * cancellation back, and a cancelled count is not kept.
 */
#include "core/DirSizes.h"

#include "core/DirWalk.h"
#include "core/MountTable.h"

#include <chrono>
#include <sys/stat.h>

// Guards the map, not the counters inside its entries. It is released before a walk or a progress
// call, so a callback may call get() or invalidate() without deadlock.
std::mutex DirSizes::lock_;
std::unordered_map<std::string, DirSizePtr> DirSizes::cache_;

namespace {

using Clock = std::chrono::steady_clock;

// A start folder on a virtual file system (/proc, /sys) holds no user data and
// reports absurd sizes, so it is not walked at all.
bool onVirtualFileSystem(const std::string& folder)
{
    struct stat st {};
    // When stat fails the answer is false, so the walk still runs and its failed open is counted
    // in `errors`.
    if (::stat(folder.c_str(), &st) != 0)
        return false;
    return DirWalk::isVirtualFileSystemType(MountTable::typeOfDevice(st.st_dev));
}

} // namespace

std::string DirSizes::key(const std::string& path)
{
    if (path.size() > 1 && path.back() == '/')
        return path.substr(0, path.size() - 1);
    return path;
}

DirSizePtr DirSizes::get(const std::string& path)
{
    std::lock_guard guard(lock_);
    const auto found = cache_.find(key(path));
    return found == cache_.end() ? nullptr : found->second;
}

void DirSizes::invalidate(const std::string& path)
{
    // An empty path would give the prefix "/" below and drop every absolute path.
    if (path.empty())
        return;
    const std::string p = key(path);
    // The final slash keeps siblings apart: for "/a/b", the keys "/a" and "/a/b/c" go, while
    // "/a/bc" stays.
    const std::string pSlash = p == "/" ? p : p + '/';
    auto startsWith = [](const std::string& text, const std::string& prefix) {
        return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
    };
    std::lock_guard guard(lock_);
    for (auto it = cache_.begin(); it != cache_.end();) {
        const std::string& k = it->first;
        const std::string kSlash = k == "/" ? k : k + '/';
        if (k == p || startsWith(p, kSlash) || startsWith(k, pSlash))
            it = cache_.erase(it);
        else
            ++it;
    }
}

void DirSizes::compute(const std::vector<std::string>& folders, bool force, const CancelTokenPtr& token,
                       const Progress& progress)
{
    for (const std::string& folder : folders) {
        if (isCancelled(token))
            return;
        const std::string k = key(folder);
        DirSizePtr size;
        {
            std::lock_guard guard(lock_);
            const auto found = cache_.find(k);
            if (found != cache_.end())
                size = found->second;
        }
        if (!force && size && size->isComplete()) {
            if (progress)
                progress(folder, size);
            continue;
        }
        // A running entry of another computation is replaced; that computation
        // finishes its own object, which is no longer in the cache.
        size = std::make_shared<DirSize>();
        {
            std::lock_guard guard(lock_);
            cache_[k] = size;
        }
        bool cancelled = false;
        walk(folder, size, token, progress, cancelled);
        if (cancelled) {
            // Only this walk's own entry goes: a newer walk of the same folder may
            // have stored its entry meanwhile.
            std::lock_guard guard(lock_);
            const auto found = cache_.find(k);
            if (found != cache_.end() && found->second == size)
                cache_.erase(found);
            return;
        }
        size->complete.store(true, std::memory_order_release);
        if (progress)
            progress(folder, size);
    }
}

void DirSizes::remeasure(const std::vector<std::string>& folders, const CancelTokenPtr& token,
                         const Progress& progress)
{
    for (const std::string& folder : folders) {
        if (isCancelled(token))
            return;
        const std::string k = key(folder);
        DirSizePtr standing = get(k);
        // If another walk finishes the size in between, compute() reuses it. If compute() is
        // cancelled, the token check of the next round ends this loop.
        if (!standing || !standing->isComplete()) {
            compute({folder}, false, token, progress);
            continue;
        }
        // A count rather than a flag, since several walks may remeasure the same entry at once.
        standing->remeasuring.fetch_add(1, std::memory_order_relaxed);
        if (progress)
            progress(folder, standing);
        // The new count is made apart and stored whole: the cells keep the old
        // size until then, never a count that is still growing.
        const auto fresh = std::make_shared<DirSize>();
        bool cancelled = false;
        walk(folder, fresh, token, nullptr, cancelled);
        // Done before the cancellation check, so both outcomes take the mark back.
        standing->remeasuring.fetch_sub(1, std::memory_order_relaxed);
        if (cancelled) {
            if (progress)
                progress(folder, standing);
            return;
        }
        fresh->complete.store(true, std::memory_order_release);
        {
            // A newer entry (another walk, or an invalidation followed by one) wins.
            std::lock_guard guard(lock_);
            const auto found = cache_.find(k);
            // An entry invalidated during the walk stays out of the cache.
            if (found != cache_.end() && found->second == standing)
                found->second = fresh;
        }
        if (progress)
            progress(folder, fresh);
    }
}

void DirSizes::walk(const std::string& folder, const DirSizePtr& size, const CancelTokenPtr& token,
                    const Progress& progress, bool& cancelled)
{
    if (beforeWalk)
        beforeWalk(folder, token);
    // `cancelled` stays false here, so the caller completes the folder with zero counts.
    if (onVirtualFileSystem(folder))
        return;
    auto lastReport = Clock::now();
    DirWalk walker;
    walker.cancel = token;
    // Relies on the walker's default of reading every entry's status; without it st_size would be
    // 0. A 1000-byte file, a link and a sub-folder give 1000 bytes, 2 files and 1 folder.
    walker.onEntry = [&](const DirWalk::Entry& entry) {
        if (S_ISDIR(entry.st.st_mode)) {
            size->folders.fetch_add(1, std::memory_order_relaxed);
        } else {
            size->files.fetch_add(1, std::memory_order_relaxed);
            if (!S_ISLNK(entry.st.st_mode))
                size->bytes.fetch_add(int64_t(entry.st.st_size), std::memory_order_relaxed);
        }
        if (progress) {
            const auto now = Clock::now();
            if (now - lastReport > reportInterval) {
                lastReport = now;
                progress(folder, size);
            }
        }
        return DirWalk::Action::Continue;
    };
    // An unreadable sub-folder is already in `folders`; its contents are missing, yet the size
    // still completes.
    walker.onError = [&](const std::string&, int) { size->errors.fetch_add(1, std::memory_order_relaxed); };
    walker.walk(folder);
    // The walker's own result is also false for a root that cannot be opened, which counts as
    // finished with an error, so the token decides.
    cancelled = isCancelled(token);
}
