#include "tools/FolderCompare.h"

#include "core/FolderChain.h"
#include "core/FolderNames.h"
#include "core/Lang.h"
#include "core/SysError.h"
#include "tools/SafeReader.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

// The modification time is kept as the system gives it, seconds and
// nanoseconds apart: far-future dates (beyond 2262) do not fit nanoseconds in
// 64 bits, and two of them must still be told apart.
struct State {
    bool isDir = false;
    int64_t size = 0;
    int64_t seconds = 0;
    int64_t nanos = 0;
    mode_t type = 0;
    dev_t dev = 0;
    ino_t ino = 0;
};

// Folders are held open down to this depth; deeper, a folder's descriptors are
// let go while its sub-folder is walked and taken back through "..".
constexpr int kHeldLevels = 48;

bool isSpecial(mode_t type) { return S_ISFIFO(type) || S_ISSOCK(type) || S_ISCHR(type) || S_ISBLK(type); }

// The name ".DS_Store" is another system's folder-view cache, never a user file.
bool ignored(const std::string& name) { return name == ".DS_Store"; }

std::string joined(const std::string& root, const std::string& rel)
{
    if (rel.empty())
        return root;
    if (!root.empty() && root.back() == '/')
        return root + rel;
    return root + '/' + rel;
}

QString changedText()
{
    return Lang::text("Replaced by another item while it was compared",
                      "Remplacé par un autre élément pendant la comparaison");
}

QString reasonFor(int error) { return error == 0 ? changedText() : SysError::fromErrno(error).message; }

// The names of the folder open as `fd`, hidden ones included, in byte order;
// the errno when it cannot be read whole.
int listNames(int fd, std::vector<std::string>& names)
{
    const int error = forEachName(fd, [&](const dirent& entry) {
        names.emplace_back(entry.d_name);
        return true;
    });
    std::sort(names.begin(), names.end());
    return error;
}

int openFolderAt(int parent, const char* name)
{
    int fd;
    do
        fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool sameObject(int fd, dev_t dev, ino_t ino)
{
    struct stat st {};
    return fd >= 0 && ::fstat(fd, &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

class Walker {
public:
    Walker(const FolderCompare::Roots& roots, const std::string& left, const std::string& right, bool byContent,
           const CancelTokenPtr& token)
        : roots_(roots), left_(left), right_(right), byContent_(byContent), token_(token)
    {
    }

    std::vector<DiffItem> items;

    void start()
    {
        if (isCancelled(token_))
            return;
        // The roots as held; a root that does not exist is empty.
        const int l = roots_.left ? openFolderAt(roots_.left.get(), ".") : -1;
        const int leftError = roots_.left ? (l < 0 ? errno : 0) : roots_.leftError != ENOENT ? roots_.leftError : 0;
        const int r = roots_.right ? openFolderAt(roots_.right.get(), ".") : -1;
        const int rightError =
            roots_.right ? (r < 0 ? errno : 0) : roots_.rightError != ENOENT ? roots_.rightError : 0;
        if (leftError != 0 || rightError != 0) {
            unreadable({}, true, leftError != 0 ? leftError : rightError);
            for (const int fd : {l, r})
                if (fd >= 0)
                    ::close(fd);
            return;
        }
        walk(l, r);
    }

    // Reads the pairs that looked equal, several at once, and drops those whose
    // contents agree.
    void settleContents()
    {
        if (pending_.empty())
            return;
        std::vector<FolderCompare::ContentsResult> outcomes(pending_.size());
        std::atomic<size_t> next{0};
        auto work = [&] {
            // Each worker reaches the files' folders from the roots down, one
            // name at a time and links refused, with a few descriptors.
            FolderChain leftChain(8), rightChain(8);
            try {
                if (roots_.left)
                    leftChain.holdAnchor(left_, roots_.left.get());
                if (roots_.right)
                    rightChain.holdAnchor(right_, roots_.right.get());
            } catch (const SysError&) {
                // Out of descriptors: the reads below meet the same refusal.
            }
            for (size_t i = next++; i < pending_.size(); i = next++)
                outcomes[i] = settle(pending_[i], leftChain, rightChain);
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
        for (size_t i = 0; i < pending_.size(); ++i) {
            DiffItem& item = items[pending_[i].index];
            switch (outcomes[i].contents) {
            case FolderCompare::Contents::differ: break;
            case FolderCompare::Contents::unreadable:
                item.kind = DiffItem::Kind::unreadable;
                item.reason = reasonFor(outcomes[i].error);
                break;
            case FolderCompare::Contents::same:
            case FolderCompare::Contents::cancelled: drop[pending_[i].index] = 1; break;
            }
        }
        std::vector<DiffItem> kept;
        kept.reserve(items.size());
        for (size_t i = 0; i < items.size(); ++i)
            if (!drop[i])
                kept.push_back(std::move(items[i]));
        items = std::move(kept);
    }

private:
    struct Pending {
        size_t index; // in items
        State left;
        State right;
    };

    void unreadable(const std::string& rel, bool isDir, int error)
    {
        items.push_back({rel, DiffItem::Kind::unreadable, isDir, false, reasonFor(error)});
    }

    // The status of `name` in the folder open as `fd`: nothing with `error` 0 when
    // it has gone since the listing, nothing with the errno when it cannot be read.
    static std::optional<State> stateOf(int fd, const std::string& name, int& error)
    {
        error = 0;
        struct stat st {};
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            error = errno == ENOENT ? 0 : errno;
            return std::nullopt;
        }
        return State{S_ISDIR(st.st_mode),         int64_t(st.st_size), int64_t(st.st_mtim.tv_sec),
                     int64_t(st.st_mtim.tv_nsec), mode_t(st.st_mode & S_IFMT), st.st_dev, st.st_ino};
    }

    // Whether the links `name` in the two folders name the same path; nothing
    // (with the errno) when one cannot be read.
    static std::optional<bool> sameLinks(int l, int r, const std::string& name, int& error)
    {
        std::string targets[2];
        const int folders[2] = {l, r};
        for (int side = 0; side < 2; ++side) {
            std::string& target = targets[side];
            target.resize(256);
            for (;;) {
                const ssize_t n = ::readlinkat(folders[side], name.c_str(), target.data(), target.size());
                if (n < 0) {
                    error = errno;
                    return std::nullopt;
                }
                if (size_t(n) < target.size()) {
                    target.resize(size_t(n));
                    break;
                }
                target.resize(target.size() * 2);
            }
        }
        return targets[0] == targets[1];
    }

    // Closes the two folders; with `handBack`, returns their parents reopened
    // through "..".
    static std::pair<int, int> leave(int l, int r, bool handBack)
    {
        std::pair<int, int> parents{-1, -1};
        if (handBack) {
            if (l >= 0)
                parents.first = openFolderAt(l, "..");
            if (r >= 0)
                parents.second = openFolderAt(r, "..");
        }
        for (const int fd : {l, r})
            if (fd >= 0)
                ::close(fd);
        return parents;
    }

    // One pair of folders being compared: their names, read whole when they were
    // opened, and where the merge of the two lists stands.
    struct Frame {
        int l = -1, r = -1; // -1: a root that does not exist, or let go (deep levels)
        bool letGo = false;  // l and r are taken back through ".." when the sub-folder is done
        std::vector<std::string> leftNames, rightNames;
        size_t i = 0, j = 0;
        size_t relLength = 0; // of the pair's path in rel_
        int depth = 0;
        struct stat selfL {}, selfR {};
    };

    // Opens the frame of the folders open as `l` and `r` (taken over), whose
    // path below the roots is rel_.
    void push(int l, int r, int depth)
    {
        Frame frame;
        frame.l = l;
        frame.r = r;
        frame.depth = depth;
        frame.relLength = rel_.size();
        if (!isCancelled(token_)) {
            const int leftError = l >= 0 ? listNames(l, frame.leftNames) : 0;
            const int rightError = r >= 0 ? listNames(r, frame.rightNames) : 0;
            if (leftError != 0 || rightError != 0) {
                // Nothing can be said of what either side holds here.
                unreadable(rel_, true, leftError != 0 ? leftError : rightError);
                frame.leftNames.clear();
                frame.rightNames.clear();
            }
        }
        if (depth >= kHeldLevels) {
            ::fstat(l, &frame.selfL);
            ::fstat(r, &frame.selfR);
        }
        frames_.push_back(std::move(frame));
    }

    // Closes the top pair of folders and takes its parents back when they were
    // let go. Parents that cannot be taken back (moved meanwhile) are given up,
    // with the levels above them that were let go too: their other names cannot
    // be reached safely.
    void pop()
    {
        Frame& top = frames_.back();
        const bool handBack = frames_.size() > 1 && frames_[frames_.size() - 2].letGo;
        const auto [backL, backR] = leave(top.l, top.r, handBack);
        frames_.pop_back();
        if (!handBack)
            return;
        Frame& parent = frames_.back();
        parent.letGo = false;
        parent.l = backL;
        parent.r = backR;
        if (sameObject(backL, parent.selfL.st_dev, parent.selfL.st_ino)
            && sameObject(backR, parent.selfR.st_dev, parent.selfR.st_ino))
            return;
        while (!frames_.empty()) {
            Frame& lost = frames_.back();
            unreadable(rel_.substr(0, lost.relLength), true, 0);
            leave(lost.l, lost.r, false);
            const bool more = frames_.size() > 1 && frames_[frames_.size() - 2].letGo;
            frames_.pop_back();
            if (!more)
                break;
        }
    }

    // Compares the folders open as `l` and `r` (-1: a root that does not exist)
    // and closes them. Depth first with an explicit stack of folder pairs, so
    // no tree is too deep; deeper than kHeldLevels, a pair's descriptors are
    // let go while its sub-folder is compared.
    void walk(int l, int r)
    {
        rel_.clear();
        push(l, r, 0);
        while (!frames_.empty()) {
            Frame& frame = frames_.back();
            rel_.resize(frame.relLength);
            const std::vector<std::string>& leftNames = frame.leftNames;
            const std::vector<std::string>& rightNames = frame.rightNames;
            size_t& i = frame.i;
            size_t& j = frame.j;
            if (i == leftNames.size() && j == rightNames.size()) {
                pop();
                continue;
            }
            const bool takeLeft = j == rightNames.size() || (i < leftNames.size() && leftNames[i] <= rightNames[j]);
            const bool takeRight = i == leftNames.size() || (j < rightNames.size() && rightNames[j] <= leftNames[i]);
            const std::string& current = takeLeft ? leftNames[i] : rightNames[j]; // the names stay while the frame does
            const bool inLeft = takeLeft, inRight = takeRight;
            i += takeLeft;
            j += takeRight;
            if (ignored(current))
                continue;
            if (!rel_.empty())
                rel_ += '/';
            rel_ += current;
            const std::string& sub = rel_;
            int errorA = 0, errorB = 0;
            const std::optional<State> a = inLeft ? stateOf(frame.l, current, errorA) : std::nullopt;
            const std::optional<State> b = inRight ? stateOf(frame.r, current, errorB) : std::nullopt;
            if (errorA != 0 || errorB != 0) {
                unreadable(sub, false, errorA != 0 ? errorA : errorB);
                continue;
            }
            if (!a && !b)
                continue;
            if (!b) {
                items.push_back({sub, DiffItem::Kind::onlyLeft, a->isDir, isSpecial(a->type), {}});
            } else if (!a) {
                items.push_back({sub, DiffItem::Kind::onlyRight, b->isDir, isSpecial(b->type), {}});
            } else if (a->isDir != b->isDir) {
                items.push_back({sub, DiffItem::Kind::conflict, false, false, {}});
            } else if (a->isDir) {
                const int childL = openFolderAt(frame.l, current.c_str());
                const int errorL = errno;
                const int childR = childL >= 0 ? openFolderAt(frame.r, current.c_str()) : -1;
                const int errorR = errno;
                if (childL < 0 || childR < 0) {
                    if (childL >= 0)
                        ::close(childL);
                    unreadable(sub, true, childL < 0 ? errorL : errorR);
                    continue;
                }
                if (!sameObject(childL, a->dev, a->ino) || !sameObject(childR, b->dev, b->ino)) {
                    ::close(childL);
                    ::close(childR);
                    unreadable(sub, true, 0);
                    continue;
                }
                if (frame.depth >= kHeldLevels) {
                    ::close(frame.l);
                    ::close(frame.r);
                    frame.l = frame.r = -1;
                    frame.letGo = true;
                }
                push(childL, childR, frame.depth + 1); // `frame` is not used past here
            } else {
                const DiffItem::Kind kind = kindOf(*a, *b);
                if (a->size != b->size || kind != DiffItem::Kind::differ) {
                    const bool special = kind == DiffItem::Kind::newerLeft    ? isSpecial(a->type)
                                         : kind == DiffItem::Kind::newerRight ? isSpecial(b->type)
                                                                              : false;
                    items.push_back({sub, kind, false, special, {}});
                } else if (byContent_ && a->type != b->type) {
                    items.push_back({sub, DiffItem::Kind::differ, false, false, {}}); // a file against a link or pipe
                } else if (byContent_ && S_ISLNK(a->type)) {
                    // Links are never followed: what they hold is the path they name.
                    int error = 0;
                    const std::optional<bool> same = sameLinks(frame.l, frame.r, current, error);
                    if (!same)
                        unreadable(sub, false, error);
                    else if (!*same)
                        items.push_back({sub, DiffItem::Kind::differ, false, false, {}});
                } else if (byContent_ && S_ISREG(a->type)) {
                    // Decided once the walk is over, when every pair is read on
                    // several threads; the place in the list is kept meanwhile.
                    pending_.push_back({items.size(), *a, *b});
                    items.push_back({sub, DiffItem::Kind::differ, false, false, {}});
                }
            }
        }
    }

    FolderCompare::ContentsResult settle(const Pending& pending, FolderChain& leftChain, FolderChain& rightChain) const
    {
        const std::string& rel = items[pending.index].rel;
        if (FolderCompare::beforeContentRead)
            FolderCompare::beforeContentRead(rel);
        const size_t slash = rel.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : rel.substr(0, slash);
        const std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
        int leftDir = -1, rightDir = -1;
        try {
            leftDir = leftChain.open(joined(left_, folder), left_.size());
            rightDir = rightChain.open(joined(right_, folder), right_.size());
        } catch (const SysError& error) {
            return {FolderCompare::Contents::unreadable, error.code};
        }
        struct stat expectedL {}, expectedR {};
        expectedL.st_dev = pending.left.dev;
        expectedL.st_ino = pending.left.ino;
        expectedR.st_dev = pending.right.dev;
        expectedR.st_ino = pending.right.ino;
        return FolderCompare::compareContents(leftDir, name.c_str(), &expectedL, rightDir, name.c_str(), &expectedR,
                                              token_);
    }

    static double secondsBetween(const State& a, const State& b)
    {
        int64_t seconds = 0;
        if (__builtin_sub_overflow(a.seconds, b.seconds, &seconds))
            return a.seconds > b.seconds ? HUGE_VAL : -HUGE_VAL;
        return double(seconds) + double(a.nanos - b.nanos) / 1e9;
    }
    // `differ` when the times agree within 2 seconds, else the later side's kind.
    static DiffItem::Kind kindOf(const State& a, const State& b)
    {
        const double d = secondsBetween(a, b);
        if (std::abs(d) <= 2.0)
            return DiffItem::Kind::differ;
        return d > 0 ? DiffItem::Kind::newerLeft : DiffItem::Kind::newerRight;
    }

    const FolderCompare::Roots& roots_;
    std::string left_, right_;
    bool byContent_;
    CancelTokenPtr token_;
    std::vector<Pending> pending_; // pairs whose contents are still to be read
    std::vector<Frame> frames_;    // the pairs of folders being compared, the deepest last
    std::string rel_;              // the path below the roots of the pair or item at hand
};

} // namespace

namespace FolderCompare {

ContentsResult compareContents(int leftDir, const char* leftName, const struct stat* leftExpected, int rightDir,
                               const char* rightName, const struct stat* rightExpected, const CancelTokenPtr& token)
{
    if (isCancelled(token))
        return {Contents::cancelled, 0};
    // Symbolic links are compared as items (size and date) but their targets are
    // not read: the reader never follows a link.
    SafeReader::File a, b;
    const SafeReader::Status statusA = a.openAt(leftDir, leftName, leftExpected);
    const SafeReader::Status statusB = b.openAt(rightDir, rightName, rightExpected);
    for (const auto& [status, file] : {std::pair{statusA, &a}, std::pair{statusB, &b}}) {
        if (status == SafeReader::Status::cannotOpen)
            return {Contents::unreadable, file->error()};
        if (status == SafeReader::Status::changed)
            return {Contents::unreadable, 0};
    }
    const bool regularA = statusA == SafeReader::Status::complete;
    const bool regularB = statusB == SafeReader::Status::complete;
    // Two pipes or devices hold nothing to compare; one against a file differs.
    if (!regularA || !regularB)
        return {regularA == regularB ? Contents::same : Contents::differ, 0};
    if (a.status().st_size != b.status().st_size)
        return {Contents::differ, 0};
    char* bufferA = SafeReader::threadBuffer(0);
    char* bufferB = SafeReader::threadBuffer(1);
    const size_t chunk = size_t(SafeReader::chunkSize);
    for (;;) {
        if (isCancelled(token))
            return {Contents::cancelled, 0};
        const ssize_t gotA = a.readFull(bufferA, chunk);
        const int errorA = errno;
        const ssize_t gotB = gotA >= 0 ? b.readFull(bufferB, chunk) : 0;
        if (gotA < 0 || gotB < 0)
            return {Contents::unreadable, gotA < 0 ? errorA : errno};
        if (gotA != gotB || std::memcmp(bufferA, bufferB, size_t(gotA)) != 0)
            return {Contents::differ, 0};
        if (size_t(gotA) < chunk)
            return {Contents::same, 0};
    }
}

Roots openRoots(const std::string& left, const std::string& right)
{
    Roots roots;
    roots.left.reset(::open(left.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    roots.leftError = roots.left ? 0 : errno;
    roots.right.reset(::open(right.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    roots.rightError = roots.right ? 0 : errno;
    return roots;
}

bool sameFolder(const std::string& path, int held)
{
    const UniqueFd now(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat a {}, b {};
    return now && held >= 0 && ::fstat(now.get(), &a) == 0 && ::fstat(held, &b) == 0 && a.st_dev == b.st_dev
           && a.st_ino == b.st_ino;
}

std::vector<DiffItem> run(const std::string& left, const std::string& right, bool byContent,
                          const CancelTokenPtr& token)
{
    if (isCancelled(token))
        return {};
    return run(openRoots(left, right), left, right, byContent, token);
}

std::vector<DiffItem> run(const Roots& roots, const std::string& left, const std::string& right, bool byContent,
                          const CancelTokenPtr& token)
{
    Walker walker(roots, left, right, byContent, token);
    walker.start();
    walker.settleContents();
    return std::move(walker.items);
}

} // namespace FolderCompare
