#include "core/FolderChain.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// `path` is `folder` or lies below it.
bool isWithin(const std::string& path, const std::string& folder)
{
    if (path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0)
        return false;
    return path.size() == folder.size() || folder.back() == '/' || path[folder.size()] == '/';
}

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
    return error.code == 0 && error.message == replacedError().message;
}

void FolderChain::close()
{
    for (const Level& level : chain_)
        if (level.fd >= 0)
            ::close(level.fd);
    chain_.clear();
}

size_t FolderChain::openCount() const
{
    size_t count = 0;
    for (const Level& level : chain_)
        count += level.fd >= 0;
    return count;
}

void FolderChain::expect(const std::string& path, dev_t dev, ino_t ino) { known_[path] = {dev, ino}; }

FolderChain::Identity FolderChain::check(const std::string& path, int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        throw SysError::fromErrno(error);
    }
    const Identity id{st.st_dev, st.st_ino};
    const auto [it, added] = known_.try_emplace(path, id);
    if (!added && (it->second.dev != id.dev || it->second.ino != id.ino)) {
        ::close(fd);
        throw replacedError();
    }
    return id;
}

void FolderChain::openAnchor(const std::string& anchor)
{
    close();
    const int fd = anchor == heldAnchor_ && heldAnchorFd_ >= 0
                       ? ::fcntl(heldAnchorFd_, F_DUPFD_CLOEXEC, 0)
                       : ::open(anchor.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw SysError::fromErrno(errno);
    const Identity id = check(anchor, fd);
    chain_.push_back({anchor, fd, id});
}

void FolderChain::push(const std::string& path, int fd, const Identity& id)
{
    chain_.push_back({path, fd, id});
    if (openCount() <= held_)
        return;
    // The anchor stays open; the highest open level below it is let go.
    for (size_t i = 1; i + 1 < chain_.size(); ++i) {
        if (chain_[i].fd >= 0) {
            ::close(chain_[i].fd);
            chain_[i].fd = -1;
            return;
        }
    }
}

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
        if (fd >= 0 && (::fstat(fd, &st) != 0 || st.st_dev != parent.id.dev || st.st_ino != parent.id.ino)) {
            ::close(fd);
            fd = -1;
        }
        parent.fd = fd; // -1: the caller starts again from the anchor
    }
    if (child.fd >= 0)
        ::close(child.fd);
    chain_.pop_back();
}

int FolderChain::open(const std::string& path, size_t anchorLength, bool create, mode_t mode)
{
    if (anchorLength == 0 || anchorLength > path.size())
        throw SysError::fromErrno(EINVAL);
    const std::string anchor = path.substr(0, anchorLength);
    if (chain_.empty() || chain_.front().path != anchor)
        openAnchor(anchor);
    while (chain_.size() > 1 && !isWithin(path, chain_.back().path))
        pop();
    if (chain_.back().fd < 0) {
        // A parent that could not be reopened through "..": down again from the
        // anchor, every level checked against what was met before.
        openAnchor(anchor);
    }
    while (chain_.back().path != path) {
        const std::string& at = chain_.back().path;
        const size_t start = at.back() == '/' ? at.size() : at.size() + 1;
        const size_t end = path.find('/', start);
        const std::string name = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (name.empty() || name == "." || name == "..")
            throw SysError::fromErrno(EINVAL);
        const std::string childPath = end == std::string::npos ? path : path.substr(0, end);
        const int parent = chain_.back().fd;
        int fd = openFolderAt(parent, name.c_str());
        if (fd < 0 && errno == ENOENT && create) {
            if (::mkdirat(parent, name.c_str(), mode) == 0)
                known_.erase(childPath); // a folder of our own now stands there
            else if (errno != EEXIST)
                throw SysError::fromErrno(errno);
            fd = openFolderAt(parent, name.c_str());
        }
        if (fd < 0) {
            const int error = errno;
            struct stat st {};
            if ((error == ELOOP || error == ENOTDIR)
                && (known_.contains(childPath)
                    || (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))))
                throw replacedError();
            throw SysError::fromErrno(error);
        }
        push(childPath, fd, check(childPath, fd));
    }
    return chain_.back().fd;
}

int FolderChain::openParent(const std::string& path, size_t anchorLength)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 < anchorLength)
        throw SysError::fromErrno(EINVAL);
    return open(path.substr(0, slash == 0 ? 1 : slash), anchorLength);
}
