/*
 * Keeps a stack of folder descriptors from an anchor down to the last folder asked for, so that
 * nearby paths reuse the levels they share. open() pops the levels the new path does not lie
 * under, then walks down name by name; each folder opened passes through check(), which compares
 * its device and inode with what is remembered, before push() stores it. push() closes upper
 * levels once too many are open, and pop() reopens them on the way back. When that fails, open()
 * starts again from the anchor. The remembered identities outlive close(), so a later walk is
 * still held to them.
 */
#include "core/FolderChain.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int openFolderAt(int parent, const char* name)
{
    for (;;) {
        const int fd = ::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 || errno != EINTR)
            return fd;
    }
}

} // namespace

FolderChain::~FolderChain()
{
    close();
    if (heldAnchorFd_ >= 0)
        ::close(heldAnchorFd_);
}

void FolderChain::holdAnchor(const std::string& path, int fd)
{
    // Levels opened under an earlier anchor must go first, or open() could go on using them for
    // the same path.
    close();
    if (heldAnchorFd_ >= 0)
        ::close(heldAnchorFd_);
    heldAnchor_ = path;
    heldAnchorFd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (heldAnchorFd_ < 0)
        throw SysError::fromErrno(errno);
}

SysError FolderChain::replacedError()
{
    return SysError::own("A folder was replaced by a link or by another item: nothing was read or written through it",
                         "Un dossier a été remplacé par un lien ou par un autre élément : rien n'a été lu ni écrit "
                         "à travers lui");
}

bool FolderChain::isReplaced(const SysError& error)
{
    // Recognised by its text, so no other error with code 0 may carry the same message.
    return error.code == 0 && error.message == replacedError().message;
}

void FolderChain::close()
{
    for (const Level& level : chain_)
        if (level.fd >= 0)
            ::close(level.fd);
    chain_.clear();
    open_ = 0;
    tail_ = 1;
}

size_t FolderChain::openCount() const { return open_; }

void FolderChain::expect(const std::string& path, dev_t dev, ino_t ino) { expected_[path] = {dev, ino}; }

// Owns `fd` on failure: it is closed before each throw, so the caller has nothing to release.
FolderChain::Identity FolderChain::check(const Level* parent, std::string_view name, std::string_view path, int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved first, since close() may change errno.
        const int error = errno;
        ::close(fd);
        throw SysError::fromErrno(error);
    }
    const Identity id{st.st_dev, st.st_ino};
    const auto differs = [&](const Identity& known) { return known.dev != id.dev || known.ino != id.ino; };
    // What a scan saw there stands for what is known; else the first folder met there.
    const auto expected = expected_.empty() ? expected_.end() : expected_.find(std::string(path));
    bool replaced = false;
    if (expected != expected_.end()) {
        // The scan's identity is stored even when it differs from the folder found, so later
        // visits are compared with the scan and not with the replacement.
        replaced = differs(expected->second);
        if (parent)
            known_.insert_or_assign(Child{parent->id.dev, parent->id.ino, std::string(name)}, expected->second);
        else
            anchors_.insert_or_assign(std::string(path), expected->second);
    } else if (!parent) {
        const auto [it, added] = anchors_.try_emplace(std::string(path), id);
        replaced = !added && differs(it->second);
    } else {
        // try_emplace leaves an existing entry alone: the first visit records the folder, later
        // ones are compared with that record.
        const auto [it, added] = known_.try_emplace(Child{parent->id.dev, parent->id.ino, std::string(name)}, id);
        replaced = !added && differs(it->second);
    }
    if (replaced) {
        ::close(fd);
        throw replacedError();
    }
    return id;
}

bool FolderChain::isKnown(const Level& parent, std::string_view name, std::string_view path) const
{
    return known_.contains(Child{parent.id.dev, parent.id.ino, std::string(name)})
           || expected_.contains(std::string(path));
}

void FolderChain::openAnchor(const std::string& anchor)
{
    close();
    // The chain gets its own duplicate because close() closes every level, while the held
    // descriptor must last for later walks.
    const int fd = anchor == heldAnchor_ && heldAnchorFd_ >= 0
                       ? ::fcntl(heldAnchorFd_, F_DUPFD_CLOEXEC, 0)
                       : ::open(anchor.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw SysError::fromErrno(errno);
    const Identity id = check(nullptr, {}, anchor, fd);
    chain_.push_back({anchor.size(), fd, id});
    open_ = 1;
}

void FolderChain::push(size_t end, int fd, const Identity& id)
{
    chain_.push_back({end, fd, id});
    if (++open_ <= held_)
        return;
    // The anchor stays open; the highest open level below it is let go.
    size_t i = tail_;
    // Stopping before the last index keeps the newest level open, as the next openat() starts from
    // it. With held_ = 2, pushing b below the anchor and a closes a and moves tail_ from 1 to 2.
    while (i + 1 < chain_.size() && chain_[i].fd < 0)
        ++i;
    if (i + 1 < chain_.size()) {
        ::close(chain_[i].fd);
        chain_[i].fd = -1;
        --open_;
        tail_ = i + 1;
    }
}

// Needs at least two levels, as it reads the parent; the anchor itself is never popped.
void FolderChain::pop()
{
    Level& child = chain_.back();
    Level& parent = chain_[chain_.size() - 2];
    if (parent.fd < 0 && child.fd >= 0) {
        // Climbing back above the open levels: the parent again through "..",
        // accepted only while it is still the folder the chain came down through.
        int fd = -1;
        do
            fd = ::openat(child.fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
        struct stat st {};
        // If the child was moved, its ".." leads to another folder, which the device and inode
        // reveal.
        if (fd >= 0 && (::fstat(fd, &st) != 0 || st.st_dev != parent.id.dev || st.st_ino != parent.id.ino)) {
            ::close(fd);
            fd = -1;
        }
        parent.fd = fd; // -1: the caller starts again from the anchor
        if (fd >= 0) {
            ++open_;
            // The reopened parent is now the first open level below the anchor.
            tail_ = chain_.size() - 2;
        }
    }
    if (child.fd >= 0) {
        ::close(child.fd);
        --open_;
    }
    chain_.pop_back();
    tail_ = std::min(tail_, chain_.size());
}

int FolderChain::open(const std::string& path, size_t anchorLength, bool create, mode_t mode)
{
    if (anchorLength == 0 || anchorLength > path.size())
        throw SysError::fromErrno(EINVAL);
    const std::string anchor = path.substr(0, anchorLength);
    if (chain_.empty() || chain_.front().end != anchorLength || path_.compare(0, anchorLength, anchor) != 0)
        openAnchor(anchor);
    // Up to the deepest level that `path` is or lies below: the levels are the
    // prefixes of path_ that end at a component's end.
    const size_t common = size_t(std::mismatch(path_.begin(), path_.end(), path.begin(), path.end()).first - path_.begin());
    // A shared prefix must also end where a name ends: after "/t/a", the path "/t/ab" shares four
    // bytes, but the "b" that follows shows that level a is not its parent.
    const auto within = [&](size_t end) {
        return end <= common && (end == path.size() || path_[end - 1] == '/' || path[end] == '/');
    };
    while (chain_.size() > 1 && !within(chain_.back().end))
        pop();
    // Set only after the pops, which compare against the old path. The levels left are prefixes of
    // both, so they stay valid even if the walk below throws.
    path_ = path;
    if (chain_.back().fd < 0) {
        // A parent that could not be reopened through "..": down again from the
        // anchor, every level checked against what was met before.
        openAnchor(anchor);
    }
    while (chain_.back().end != path.size()) {
        const size_t at = chain_.back().end;
        // An anchor such as "/" already ends in the slash, so the name starts right there; after
        // "/t" one slash is skipped.
        const size_t start = path[at - 1] == '/' ? at : at + 1;
        const size_t slash = path.find('/', start);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        const std::string name = path.substr(start, end - start);
        // An empty name comes from a doubled or trailing slash. ".." would climb out of the parent
        // the chain has just checked.
        if (name.empty() || name == "." || name == "..")
            throw SysError::fromErrno(EINVAL);
        const std::string_view childPath(path.data(), end);
        const Level& parentLevel = chain_.back();
        const int parent = parentLevel.fd;
        int fd = openFolderAt(parent, name.c_str());
        if (fd < 0 && errno == ENOENT && create) {
            if (::mkdirat(parent, name.c_str(), mode) == 0) {
                // A folder of our own now stands there.
                known_.erase(Child{parentLevel.id.dev, parentLevel.id.ino, name});
                // EEXIST means another process made the item first; it is opened and checked like
                // any other.
                expected_.erase(std::string(childPath));
            } else if (errno != EEXIST) {
                throw SysError::fromErrno(errno);
            }
            fd = openFolderAt(parent, name.c_str());
        }
        if (fd < 0) {
            const int error = errno;
            struct stat st {};
            // A link fails here with ELOOP or ENOTDIR, a plain file with ENOTDIR. A link always
            // counts as a replacement, a file only where a folder was known; otherwise the
            // system's error is passed on.
            if ((error == ELOOP || error == ENOTDIR)
                && (isKnown(parentLevel, name, childPath)
                    || (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))))
                throw replacedError();
            throw SysError::fromErrno(error);
        }
        const Identity id = check(&parentLevel, name, childPath, fd);
        // May move the levels in memory, so parentLevel must not be used after it.
        push(end, fd, id);
    }
    // The chain still owns this descriptor: the caller must not close it.
    return chain_.back().fd;
}

int FolderChain::openParent(const std::string& path, size_t anchorLength)
{
    const size_t slash = path.rfind('/');
    // Refuses a parent above the anchor: with anchor "/t", the path "/t" has its slash at 0, and 1
    // < 2.
    if (slash == std::string::npos || slash + 1 < anchorLength)
        throw SysError::fromErrno(EINVAL);
    // For "/a" the slash is at 0, and one byte is kept so that the parent is "/" and not an empty
    // path.
    return open(path.substr(0, slash == 0 ? 1 : slash), anchorLength);
}
