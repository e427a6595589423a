#include "tools/FolderCompare.h"

#include "tools/SafeReader.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// The modification time is kept as the system gives it, seconds and
// nanoseconds apart: far-future dates (beyond 2262) do not fit nanoseconds in
// 64 bits, and two of them must still be told apart.
struct State {
    bool isDir = false;
    int64_t size = 0;
    int64_t seconds = 0;
    int64_t nanos = 0;
};

struct Folder {
    int fd = -1;
    std::set<std::string> names;
    ~Folder()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// A shallow listing, hidden names included; nothing when the folder cannot be
// opened or read. The descriptor stays open for the fstatat calls.
void list(const std::string& path, Folder& folder)
{
    folder.fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder.fd < 0)
        return;
    const int streamFd = ::dup(folder.fd);
    DIR* stream = streamFd >= 0 ? ::fdopendir(streamFd) : nullptr;
    if (!stream) {
        if (streamFd >= 0)
            ::close(streamFd);
        return;
    }
    while (dirent* entry = ::readdir(stream)) {
        const char* n = entry->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        folder.names.emplace(n);
    }
    ::closedir(stream);
}

std::optional<State> stateOf(const Folder& folder, const std::string& name)
{
    if (folder.fd < 0 || !folder.names.contains(name))
        return std::nullopt;
    struct stat st {};
    if (::fstatat(folder.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return State{S_ISDIR(st.st_mode), int64_t(st.st_size), int64_t(st.st_mtim.tv_sec), int64_t(st.st_mtim.tv_nsec)};
}

std::string joined(const std::string& root, const std::string& rel)
{
    if (rel.empty())
        return root;
    if (!root.empty() && root.back() == '/')
        return root + rel;
    return root + '/' + rel;
}

// The name ".DS_Store" is another system's folder-view cache, never a user file.
bool ignored(const std::string& name) { return name == ".DS_Store"; }

class Walker {
public:
    Walker(const std::string& left, const std::string& right, bool byContent, const CancelTokenPtr& token)
        : left_(left), right_(right), byContent_(byContent), token_(token)
    {
    }

    std::vector<DiffItem> items;

    void walk(const std::string& rel)
    {
        if (isCancelled(token_))
            return;
        Folder l, r;
        list(joined(left_, rel), l);
        list(joined(right_, rel), r);
        std::set<std::string> names = l.names;
        names.insert(r.names.begin(), r.names.end());
        for (const std::string& name : names) {
            if (ignored(name))
                continue;
            const std::string sub = rel.empty() ? name : rel + '/' + name;
            const std::optional<State> a = stateOf(l, name);
            const std::optional<State> b = stateOf(r, name);
            if (!a && !b)
                continue;
            if (!b) {
                items.push_back({sub, DiffItem::Kind::onlyLeft, a->isDir});
            } else if (!a) {
                items.push_back({sub, DiffItem::Kind::onlyRight, b->isDir});
            } else if (a->isDir != b->isDir) {
                items.push_back({sub, DiffItem::Kind::conflict, false});
            } else if (a->isDir) {
                walk(sub);
            } else if (a->size != b->size || timesDiffer(*a, *b)) {
                items.push_back({sub, kindOf(*a, *b), false});
            } else if (byContent_) {
                // Decided once the walk is over, when every pair is read on
                // several threads; the place in the list is kept meanwhile.
                pending_.push_back(items.size());
                items.push_back({sub, DiffItem::Kind::differ, false});
            }
        }
    }

    // Reads the pairs that looked equal and drops those whose contents agree.
    void settleContents()
    {
        if (pending_.empty())
            return;
        std::vector<char> keep(pending_.size(), 0);
        std::atomic<size_t> next{0};
        auto work = [&] {
            for (size_t i = next++; i < pending_.size(); i = next++) {
                const std::string& rel = items[pending_[i]].rel;
                keep[i] = FolderCompare::compareContents(joined(left_, rel), joined(right_, rel), token_)
                    == FolderCompare::Contents::differ;
            }
        };
        const unsigned workers =
            std::min<unsigned>(std::max(1u, std::min(4u, std::thread::hardware_concurrency())), unsigned(pending_.size()));
        {
            std::vector<std::jthread> threads;
            for (unsigned w = 1; w < workers; ++w)
                threads.emplace_back(work);
            work();
        }
        std::vector<char> drop(items.size(), 0);
        for (size_t i = 0; i < pending_.size(); ++i)
            drop[pending_[i]] = !keep[i];
        std::vector<DiffItem> kept;
        kept.reserve(items.size());
        for (size_t i = 0; i < items.size(); ++i)
            if (!drop[i])
                kept.push_back(std::move(items[i]));
        items = std::move(kept);
    }

private:
    static double secondsBetween(const State& a, const State& b)
    {
        int64_t seconds = 0;
        if (__builtin_sub_overflow(a.seconds, b.seconds, &seconds))
            return a.seconds > b.seconds ? HUGE_VAL : -HUGE_VAL;
        return double(seconds) + double(a.nanos - b.nanos) / 1e9;
    }
    static bool timesDiffer(const State& a, const State& b) { return std::abs(secondsBetween(a, b)) > 2.0; }
    static DiffItem::Kind kindOf(const State& a, const State& b)
    {
        const double d = secondsBetween(a, b);
        if (std::abs(d) <= 2.0)
            return DiffItem::Kind::differ;
        return d > 0 ? DiffItem::Kind::newerLeft : DiffItem::Kind::newerRight;
    }

    std::string left_, right_;
    bool byContent_;
    CancelTokenPtr token_;
    std::vector<size_t> pending_; // items whose contents are still to be read
};

} // namespace

namespace FolderCompare {

Contents compareContents(const std::string& left, const std::string& right, const CancelTokenPtr& token)
{
    // Symbolic links are compared as items (size and date) but their targets are
    // not read: the reader never follows a link.
    SafeReader::File a, b;
    bool readableA = a.open(left) == SafeReader::Status::complete;
    bool readableB = b.open(right) == SafeReader::Status::complete;
    char* bufferA = SafeReader::threadBuffer(0);
    char* bufferB = SafeReader::threadBuffer(1);
    const size_t chunk = size_t(SafeReader::chunkSize);
    // Reads one side to its end: whether it can be read whole.
    auto drain = [&](SafeReader::File& file, char* buffer) {
        for (;;) {
            if (isCancelled(token))
                return false;
            const ssize_t got = file.readFull(buffer, chunk);
            if (got < 0)
                return false;
            if (size_t(got) < chunk)
                return true;
        }
    };
    if (readableA && readableB && a.status().st_size != b.status().st_size) {
        // Two readable files of different lengths differ, whatever they hold.
        if (drain(a, bufferA) && drain(b, bufferB))
            return Contents::differ;
        return Contents::neitherReadable;
    }
    while (readableA && readableB) {
        if (isCancelled(token))
            return Contents::neitherReadable;
        const ssize_t gotA = a.readFull(bufferA, chunk);
        const ssize_t gotB = b.readFull(bufferB, chunk);
        readableA = gotA >= 0;
        readableB = gotB >= 0;
        if (!readableA || !readableB)
            break;
        if (gotA != gotB || std::memcmp(bufferA, bufferB, size_t(gotA)) != 0)
            return Contents::differ;
        if (size_t(gotA) < chunk)
            return Contents::same;
    }
    // One side cannot be read: the pair differs when the other can be read whole.
    if (readableA && !drain(a, bufferA))
        readableA = false;
    if (readableB && !drain(b, bufferB))
        readableB = false;
    if (isCancelled(token) || (!readableA && !readableB))
        return Contents::neitherReadable;
    return Contents::differ;
}

std::vector<DiffItem> run(const std::string& left, const std::string& right, bool byContent,
                          const CancelTokenPtr& token)
{
    Walker walker(left, right, byContent, token);
    walker.walk({});
    walker.settleContents();
    return std::move(walker.items);
}

} // namespace FolderCompare
