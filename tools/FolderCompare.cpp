#include "tools/FolderCompare.h"

#include "core/Timestamp.h"
#include "tools/Duplicates.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

struct State {
    bool isDir = false;
    int64_t size = 0;
    Timestamp mtime;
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
    return State{S_ISDIR(st.st_mode), int64_t(st.st_size), Timestamp::fromTimespec(st.st_mtim)};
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

        struct Row {
            std::string name;
            std::optional<State> left, right;
            int content = -1; // index into the content checks
        };
        std::vector<Row> rows;
        rows.reserve(names.size());
        std::vector<std::pair<std::string, std::string>> checks;
        for (const std::string& name : names) {
            if (ignored(name))
                continue;
            Row row{name, stateOf(l, name), stateOf(r, name)};
            if (byContent_ && row.left && row.right && !row.left->isDir && !row.right->isDir
                && row.left->size == row.right->size && !timesDiffer(*row.left, *row.right)) {
                const std::string sub = rel.empty() ? name : rel + '/' + name;
                row.content = int(checks.size());
                checks.emplace_back(joined(left_, sub), joined(right_, sub));
            }
            rows.push_back(std::move(row));
        }
        const std::vector<FolderCompare::Contents> contents = compareAll(checks);

        for (const Row& row : rows) {
            const std::string sub = rel.empty() ? row.name : rel + '/' + row.name;
            if (!row.left && !row.right)
                continue;
            if (!row.right) {
                items.push_back({sub, DiffItem::Kind::onlyLeft, row.left->isDir});
            } else if (!row.left) {
                items.push_back({sub, DiffItem::Kind::onlyRight, row.right->isDir});
            } else if (row.left->isDir != row.right->isDir) {
                items.push_back({sub, DiffItem::Kind::conflict, false});
            } else if (row.left->isDir) {
                walk(sub);
            } else if (row.left->size != row.right->size || timesDiffer(*row.left, *row.right)) {
                items.push_back({sub, kindOf(*row.left, *row.right), false});
            } else if (row.content >= 0 && contents[size_t(row.content)] == FolderCompare::Contents::differ) {
                items.push_back({sub, DiffItem::Kind::differ, false});
            }
        }
    }

private:
    static double secondsBetween(const State& a, const State& b)
    {
        return double(a.mtime.ns - b.mtime.ns) / 1e9;
    }
    static bool timesDiffer(const State& a, const State& b) { return std::abs(secondsBetween(a, b)) > 2.0; }
    static DiffItem::Kind kindOf(const State& a, const State& b)
    {
        const double d = secondsBetween(a, b);
        if (std::abs(d) <= 2.0)
            return DiffItem::Kind::differ;
        return d > 0 ? DiffItem::Kind::newerLeft : DiffItem::Kind::newerRight;
    }

    // Reads the pairs of one folder, several at once when there are enough.
    std::vector<FolderCompare::Contents> compareAll(const std::vector<std::pair<std::string, std::string>>& checks)
    {
        std::vector<FolderCompare::Contents> out(checks.size(), FolderCompare::Contents::neitherReadable);
        std::atomic<size_t> next{0};
        auto work = [&] {
            for (size_t i = next++; i < checks.size(); i = next++)
                out[i] = FolderCompare::compareContents(checks[i].first, checks[i].second, token_);
        };
        const unsigned workers = std::min<unsigned>(std::max(1u, std::min(4u, std::thread::hardware_concurrency())),
                                                    unsigned(checks.size() / 8 + 1));
        std::vector<std::jthread> threads;
        for (unsigned w = 1; w < workers; ++w)
            threads.emplace_back(work);
        work();
        return out;
    }

    std::string left_, right_;
    bool byContent_;
    CancelTokenPtr token_;
};

} // namespace

namespace FolderCompare {

Contents compareContents(const std::string& left, const std::string& right, const CancelTokenPtr& token)
{
    // Symbolic links are compared as items (size and date) but their targets are
    // not read: the reader never follows a link.
    const std::optional<std::string> a = Duplicates::hash(left, -1, -1, token);
    const std::optional<std::string> b = Duplicates::hash(right, -1, -1, token);
    if (isCancelled(token) || (!a && !b))
        return Contents::neitherReadable;
    return a == b ? Contents::same : Contents::differ;
}

std::vector<DiffItem> run(const std::string& left, const std::string& right, bool byContent,
                          const CancelTokenPtr& token)
{
    Walker walker(left, right, byContent, token);
    walker.walk({});
    return std::move(walker.items);
}

} // namespace FolderCompare
