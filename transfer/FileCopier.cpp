#include "transfer/FileCopier.h"

#include "core/FolderChain.h"
#include "core/Fmt.h"
#include "core/Lang.h"
#include "core/PathText.h"
#include "core/Sys.h"
#include "core/SysError.h"
#include "platform/UniqueFd.h"
#include "platform/Utf8Prefix.h"
#include "transfer/FileOps.h"
#include "transfer/TransferQueue.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kPartSuffix[] = ".tarvelo-part";

SysError sameItemError()
{
    return SysError::own("The source and the destination are the same item",
                         "La source et la destination sont le même élément");
}

[[noreturn]] void throwErrno(int error) { throw SysError::fromErrno(error); }

bool sameFile(const struct stat& a, dev_t dev, ino_t ino) { return a.st_dev == dev && a.st_ino == ino; }

} // namespace

// The name of a part file this run created: on every way out but success it is
// removed, provided the name still holds the file this run created.
class FileCopier::PartName {
public:
    PartName() = default;
    PartName(int dir, std::string path, const struct stat& made)
        : dir_(dir), path_(std::move(path)), name_(Sys::lastComponent(path_)), dev_(made.st_dev), ino_(made.st_ino)
    {
    }
    PartName(PartName&& other) noexcept { *this = std::move(other); }
    PartName& operator=(PartName&& other) noexcept
    {
        if (this != &other) {
            removeUnlessKept();
            dir_ = std::exchange(other.dir_, -1);
            path_ = std::move(other.path_);
            name_ = std::move(other.name_);
            dev_ = other.dev_;
            ino_ = other.ino_;
        }
        return *this;
    }
    PartName(const PartName&) = delete;
    PartName& operator=(const PartName&) = delete;
    ~PartName() { removeUnlessKept(); }

    bool active() const { return dir_ >= 0; }
    const std::string& path() const { return path_; }
    const std::string& name() const { return name_; }
    // True while the name holds the file this run created.
    bool stillOurs() const
    {
        struct stat now {};
        return ::fstatat(dir_, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(now, dev_, ino_);
    }
    // The name is no longer this run's to remove: renamed into place, or taken by another program.
    void keep() { dir_ = -1; }

private:
    void removeUnlessKept()
    {
        if (dir_ >= 0 && stillOurs())
            FileOps::unlink(dir_, name_, path_);
        dir_ = -1;
    }

    int dir_ = -1; // the destination's folder, held by the run
    std::string path_;
    std::string name_;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
};

// A data copy under way: the source and the new file, both open, and the part
// file's name while it has one.
struct FileCopier::OpenCopy {
    UniqueFd source;
    struct stat sourceStatus {};
    UniqueFd target;
    struct stat targetStatus {};
    PartName part;
    std::string label; // the new file's path, for the hook and messages
};

namespace {

SysError partReplacedError()
{
    return SysError::own("The temporary copy was replaced by another program: not put in place",
                         "La copie temporaire a été remplacée par un autre programme : non mise en place");
}

} // namespace

FileCopier::FileCopier(TransferQueue& queue, TransferJobPtr job, FolderChain& sources)
    : queue_(queue), job_(std::move(job)), sources_(sources)
{
    // Copies held open for their hard links take at most a quarter of the
    // descriptors the process may open; a group met beyond that is copied in full.
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        heldLinkedCopies_ = std::min<size_t>(size_t(limit.rlim_cur / 4), heldLinkedCopies_);
    uint64_t random = 0;
    if (::getrandom(&random, sizeof random, 0) != sizeof random)
        random = uint64_t(::getpid()) * 0x9E3779B97F4A7C15ull ^ uint64_t(Timestamp::now().ns);
    char tag[17];
    std::snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>(random));
    runTag_ = std::string(tag, 12);
}

FileCopier::~FileCopier()
{
    for (const auto& [dev, fd] : syncFds_)
        ::close(fd);
}

std::string FileCopier::partPath(const std::string& destination, const std::string& tag)
{
    const std::string name = Sys::lastComponent(destination);
    const std::string suffix = "." + tag + kPartSuffix;
    const std::string kept = Platform::utf8Prefix(name, NAME_MAX - suffix.size());
    return Sys::join(Sys::parent(destination), kept + suffix);
}

std::string FileCopier::nextPart(const std::string& destination)
{
    return partPath(destination, runTag_ + "-" + std::to_string(++partCounter_));
}

std::string FileCopier::keepBothPath(const std::string& destination)
{
    const UniqueFd dir(::open(Sys::parent(destination).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        throwErrno(errno);
    return keepBothPath(dir.get(), destination);
}

std::string FileCopier::keepBothPath(int dir, const std::string& destination)
{
    const std::string folder = Sys::parent(destination);
    const std::string name = Sys::lastComponent(destination);
    NameParts::Split parts = NameParts::split(name);
    for (uint64_t n = 2;; ++n) {
        std::string tail = " (" + std::to_string(n) + ")";
        if (!parts.extension.empty())
            tail += "." + parts.extension;
        if (tail.size() >= NAME_MAX) {
            // An extension this long cannot be kept: number the whole name instead.
            parts = {name, {}};
            tail = " (" + std::to_string(n) + ")";
        }
        const std::string candidate = Platform::utf8Prefix(parts.base, NAME_MAX - tail.size()) + tail;
        struct stat st {};
        if (::fstatat(dir, candidate.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        if (errno == ENOENT)
            return Sys::join(folder, candidate);
        throwErrno(errno);
    }
}

void FileCopier::count(const TransferOp& op, int64_t& baseBytes)
{
    baseBytes += op.size;
    job_->doneBytes.store(baseBytes);
    job_->doneFiles.fetch_add(1);
}

void FileCopier::copyOne(const TransferOp& op, int64_t& baseBytes, std::string& effectiveDst, int srcDir, int dstDir,
                         bool freshFolder)
{
    Place place{srcDir, Sys::lastComponent(op.src), dstDir, {}, {}};
    // A name taken between the check and the final rename sends the file back to
    // the conflict step; the bound only guards against a folder that keeps
    // refilling itself.
    for (int attempt = 0; attempt < 100; ++attempt) {
        place.destination = op.dst;
        place.dstName = Sys::lastComponent(op.dst);
        effectiveDst = place.destination;
        bool replacing = false;
        const std::optional<Sys::Stat> existing
            = freshFolder && attempt == 0 ? std::nullopt : Sys::statAt(dstDir, place.dstName);
        if (existing) {
            // The same item reached under two paths (a linked folder, a bind mount,
            // "." or ".."), or a link to the very destination: replacing it would
            // delete the only copy.
            const std::optional<Sys::Stat> source = Sys::statAt(srcDir, place.srcName);
            struct stat resolved {};
            if ((source && source->dev == existing->dev && source->ino == existing->ino)
                || (::fstatat(srcDir, place.srcName.c_str(), &resolved, 0) == 0 && resolved.st_dev == existing->dev
                    && resolved.st_ino == existing->ino))
                throw sameItemError();
            ConflictChoice choice = job_->conflicts.load();
            if (choice == ConflictChoice::ask) {
                ConflictInfo info;
                info.source = op.src;
                info.destination = place.destination;
                info.sourceSize = op.size;
                info.destSize = existing->isDir ? 0 : existing->size;
                info.sourceDate = op.date;
                info.destDate = existing->mtime;
                choice = queue_.askConflict(job_, info);
                if (info.applyToAll && choice != ConflictChoice::cancelJob)
                    job_->conflicts.store(choice);
            }
            if (choice == ConflictChoice::replaceIfNewer)
                choice = op.date > existing->mtime ? ConflictChoice::replace : ConflictChoice::skip;
            switch (choice) {
            case ConflictChoice::skip:
                count(op, baseBytes);
                return;
            case ConflictChoice::keepBoth:
                place.destination = keepBothPath(dstDir, place.destination);
                place.dstName = Sys::lastComponent(place.destination);
                effectiveDst = place.destination;
                break;
            case ConflictChoice::cancelJob:
                job_->cancelRequested.store(true);
                throw CancelledError();
            case ConflictChoice::replace:
            case ConflictChoice::ask:
            case ConflictChoice::replaceIfNewer:
                if (existing->isDir)
                    throw SysError::own("The destination is a folder", "La destination est un dossier");
                replacing = true;
                break;
            }
        }

        if (op.isLink) {
            Copied copied;
            struct stat st {};
            if (job_->kind == JobKind::move && ::fstatat(srcDir, place.srcName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                copied = {op.src, op.srcBase, st.st_dev, st.st_ino, st.st_size, st.st_mtim, true};
            bool taken = false;
            copyLink(op, place, replacing, taken);
            if (taken)
                continue;
            if (job_->kind == JobKind::move) {
                // A descriptor on the link's file system for the flush, when none is open yet.
                int folderFd = -1;
                if (::fstat(dstDir, &st) == 0 && !syncFds_.contains(st.st_dev))
                    folderFd = ::openat(dstDir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                keepForDeletion(std::move(copied), 0, folderFd);
            }
            count(op, baseBytes);
            return;
        }

        if (job_->kind == JobKind::move) {
            const int moved = replacing
                                  ? FileOps::rename(srcDir, place.srcName, dstDir, place.dstName, place.destination)
                                  : FileOps::renameNoReplace(srcDir, place.srcName, dstDir, place.dstName,
                                                             place.destination);
            if (moved == 0) {
                count(op, baseBytes);
                return;
            }
            if (errno == EEXIST && !replacing)
                continue;
            if (errno != EXDEV)
                throwErrno(errno);
        }

        // Another name of a file this job has already copied becomes a link to
        // that copy, as in the source.
        if (op.links > 1 && linkedCopies_.contains({dev_t(op.dev), ino_t(op.ino)})) {
            const LinkResult linked = linkToEarlierCopy(op, place, replacing);
            if (linked == LinkResult::destinationTaken)
                continue;
            if (linked == LinkResult::linked) {
                count(op, baseBytes);
                return;
            }
        }

        // A copy that replaces a file must be on disk before the old data goes.
        // The sources of a move wait for the batch's flush instead.
        Copied copied;
        if (copyData(op, place, baseBytes, replacing, replacing, copied) == DataResult::destinationTaken)
            continue;
        count(op, baseBytes);
        return;
    }
    throwErrno(EEXIST);
}

void FileCopier::copyLink(const TransferOp& op, const Place& place, bool replacing, bool& destinationTaken)
{
    std::string target;
    if (!FileOps::readlink(place.srcDir, place.srcName, op.src, target))
        throwErrno(errno);
    // The link keeps its own times; a file system that cannot set them on a link
    // keeps the copy's, which is no error.
    struct stat source {};
    const bool haveTimes = ::fstatat(place.srcDir, place.srcName.c_str(), &source, AT_SYMLINK_NOFOLLOW) == 0;
    const auto make = [&](const std::string& name, const std::string& path) {
        if (FileOps::symlink(target, place.dstDir, name, path) != 0)
            return -1;
        if (haveTimes) {
            const timespec times[2] = {source.st_atim, source.st_mtim};
            ::utimensat(place.dstDir, name.c_str(), times, AT_SYMLINK_NOFOLLOW);
        }
        return 0;
    };
    if (replacing) {
        replaceThrough(place, make);
        return;
    }
    if (make(place.dstName, place.destination) == 0)
        return;
    if (errno == EEXIST) {
        destinationTaken = true;
        return;
    }
    throwErrno(errno);
}

void FileCopier::replaceThrough(const Place& place, const std::function<int(const std::string&, const std::string&)>& make)
{
    // Made under a temporary name of this run and renamed over the old item, so an
    // item that cannot be made leaves the old one in place. An item already under
    // that name is someone else's: another name is taken.
    std::string temporary;
    for (int tries = 0;; ++tries) {
        temporary = nextPart(place.destination);
        if (make(Sys::lastComponent(temporary), temporary) == 0)
            break;
        if (errno != EEXIST || tries == 16)
            throwErrno(errno);
    }
    const std::string temporaryName = Sys::lastComponent(temporary);
    struct stat made {};
    if (::fstatat(place.dstDir, temporaryName.c_str(), &made, AT_SYMLINK_NOFOLLOW) != 0)
        throwErrno(errno);
    const auto removeTemporary = [&] {
        struct stat now {};
        if (::fstatat(place.dstDir, temporaryName.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0
            && sameFile(now, made.st_dev, made.st_ino))
            FileOps::unlink(place.dstDir, temporaryName, temporary);
    };
    if (FileOps::rename(place.dstDir, temporaryName, place.dstDir, place.dstName, place.destination) != 0) {
        const int error = errno;
        removeTemporary();
        throwErrno(error);
    }
    // A rename onto another name of the very same file changes nothing and keeps
    // both names: the temporary one goes.
    removeTemporary();
}

FileCopier::LinkResult FileCopier::linkToEarlierCopy(const TransferOp& op, const Place& place, bool replacing)
{
    struct stat st {};
    if (::fstatat(place.srcDir, place.srcName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return LinkResult::notLinked; // the copy reports what became of the source
    const auto found = linkedCopies_.find({st.st_dev, st.st_ino});
    if (found == linkedCopies_.end())
        return LinkResult::notLinked;
    const int copy = found->second.file.get();
    const auto make = [&](const std::string& name, const std::string& path) {
        return FileOps::link(copy, place.dstDir, name, path);
    };
    // A link the destination cannot hold (a file system without hard links,
    // too many links already) leaves the file to be copied in full.
    if (replacing) {
        try {
            replaceThrough(place, make);
        } catch (const SysError&) {
            return LinkResult::notLinked;
        }
    } else if (make(place.dstName, place.destination) != 0) {
        return errno == EEXIST ? LinkResult::destinationTaken : LinkResult::notLinked;
    }
    if (job_->kind == JobKind::move)
        keepForDeletion({op.src, op.srcBase, st.st_dev, st.st_ino, st.st_size, st.st_mtim, false}, 0, -1);
    if (--found->second.namesLeft == 0) {
        closeLinkedCopy(found->second);
        linkedCopies_.erase(found);
    }
    return LinkResult::linked;
}

void FileCopier::closeLinkedCopy(LinkedCopy& copy)
{
    if (copy.file.close() != 0)
        job_->addError(pathText(copy.destination) + QStringLiteral(" : ") + SysError::fromErrno(errno).message);
}

void FileCopier::closeLinkedCopies()
{
    for (auto& [file, copy] : linkedCopies_)
        closeLinkedCopy(copy);
    linkedCopies_.clear();
}

FileCopier::DataResult FileCopier::copyData(const TransferOp& op, const Place& place, int64_t baseBytes,
                                            bool replacing, bool durable, Copied& copied)
{
    Result<OpenCopy> opened = openCopy(op, place);
    if (!opened)
        throw opened.error();
    OpenCopy& copy = *opened;
    const struct stat& st = copy.sourceStatus;
    copied = {op.src, op.srcBase, st.st_dev, st.st_ino, st.st_size, st.st_mtim, false};
    if (Result<int64_t> bytes = copyBytes(op, copy, baseBytes); !bytes)
        throw bytes.error();
    Result<DataResult> done = commit(copy, place, replacing, durable, copied);
    if (!done)
        throw done.error();
    return *done;
}

Result<FileCopier::OpenCopy> FileCopier::openCopy(const TransferOp& op, const Place& place)
{
    // Pipes, sockets and devices have no end to copy up to, may block forever, and
    // some devices act when opened: they are never opened at all.
    const auto notRegular = [] {
        return SysError::own("Not a regular file (pipe, socket or device): not copied",
                             "Pas un fichier ordinaire (tube, socket ou périphérique) : non copié");
    };
    if (op.mode != 0 && !S_ISREG(op.mode))
        return notRegular();

    OpenCopy copy;
    const int source = FileOps::openSource(place.srcDir, place.srcName, op.src, copy.sourceStatus);
    if (source == FileOps::kNotRegular)
        return notRegular();
    if (source < 0)
        return SysError::fromErrno(errno);
    copy.source.reset(source);

    // An unnamed file in the destination's folder, where the file system makes
    // one: nothing is seen in the folder before the commit names it, and a crash
    // leaves nothing behind. Elsewhere, a part file beside the destination, with a
    // name of this run that no earlier run used; an item already there (a user's
    // file, another program's copy) is never touched.
    copy.label = nextPart(place.destination);
    if (Sys::canLinkOpened()) {
        // No other program can open a file without a name: it is made with the
        // source's permission bits, which mostly spares setting them afterwards.
        const int fd = FileOps::openUnnamed(place.dstDir, copy.label, copy.sourceStatus.st_mode & 0777);
        if (fd >= 0) {
            copy.target.reset(fd);
            if (::fstat(fd, &copy.targetStatus) != 0)
                return SysError::fromErrno(errno);
            return copy;
        }
        if (!FileOps::unnamedUnsupported(errno))
            return SysError::fromErrno(errno);
    }
    for (int tries = 0;; ++tries) {
        if (tries > 0)
            copy.label = nextPart(place.destination);
        const int fd = FileOps::openPart(place.dstDir, Sys::lastComponent(copy.label), copy.label, 0600);
        if (fd >= 0) {
            copy.target.reset(fd);
            break;
        }
        if (errno != EEXIST || tries == 16)
            return SysError::fromErrno(errno);
    }
    if (::fstat(copy.target.get(), &copy.targetStatus) != 0)
        return SysError::fromErrno(errno);
    copy.part = PartName(place.dstDir, copy.label, copy.targetStatus);
    return copy;
}

Result<int64_t> FileCopier::copyBytes(const TransferOp& op, OpenCopy& copy, int64_t baseBytes)
{
    const int source = copy.source.get();
    const int target = copy.target.get();
    const std::string& label = copy.label;
    // A file that keeps growing is copied up to the size it had when opened.
    const int64_t limit = copy.sourceStatus.st_size;

    if (!cloneUnsupported_ && limit > 0) {
        if (FileOps::clone(target, source, label) == 0) {
            struct stat after {};
            if (::fstat(target, &after) == 0 && after.st_size > limit && ::ftruncate(target, limit) != 0)
                return SysError::fromErrno(errno);
            return limit;
        }
        if (errno == EOPNOTSUPP || errno == ENOTTY || errno == EINVAL || errno == EXDEV || errno == ENOSYS)
            cloneUnsupported_ = errno != EXDEV; // another volume may still clone
    }

    // A file with fewer blocks than its size needs has holes: only its ranges of
    // data are copied, at their offsets, and the holes between them stay holes
    // in the copy. Any other file is one range from start to end.
    bool holes = int64_t(copy.sourceStatus.st_blocks) * 512 < limit;
    bool useRange = true;
    bool shrank = false;
    int64_t block = 0;
    int64_t at = 0; // where both files stand
    while (at < limit && !shrank) {
        int64_t end = limit;
        if (holes) {
            const off_t data = ::lseek(source, at, SEEK_DATA);
            if (data < 0 && errno == ENXIO)
                break; // nothing but a hole up to the end
            if (data < 0) {
                holes = false; // no map of the holes here: the rest is copied whole
            } else if (data >= limit) {
                break;
            } else {
                const off_t hole = ::lseek(source, data, SEEK_HOLE);
                end = hole < 0 ? limit : std::min<int64_t>(hole, limit);
                if (::lseek(source, data, SEEK_SET) < 0 || ::lseek(target, data, SEEK_SET) < 0)
                    return SysError::fromErrno(errno);
                at = data;
            }
        }
        for (; at < end; ++block) {
            queue_.pausePoint(*job_);
            if (job_->cancelRequested.load())
                throw CancelledError();
            const size_t want = size_t(std::min<int64_t>(int64_t(kBlockSize), end - at));
            ssize_t n = -1;
            if (useRange) {
                n = FileOps::copyRange(source, target, want, label, block);
                if (n < 0
                    && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF))
                    useRange = false; // the offsets stand where the kernel left them
                else if (n < 0)
                    return SysError::fromErrno(errno);
            }
            if (!useRange) {
                // One buffer for the whole run: a block of this size taken and
                // given back for each file would be pages mapped and unmapped
                // each time, which costs more than copying a small file.
                if (!buffer_)
                    buffer_.reset(new char[kBlockSize]);
                char* const buffer = buffer_.get();
                n = FileOps::read(source, buffer, want, op.src, block);
                if (n < 0)
                    return SysError::fromErrno(errno);
                for (ssize_t written = 0; written < n;) {
                    const ssize_t w = FileOps::write(target, buffer + written, size_t(n - written), label, block);
                    if (w < 0 && errno == EINTR)
                        continue;
                    if (w < 0)
                        return SysError::fromErrno(errno);
                    if (w == 0)
                        return SysError(Lang::text("The disk accepted no data", "Le disque n'a accepté aucune donnée"),
                                        EIO);
                    written += w;
                }
            }
            if (n == 0) {
                shrank = true; // the file shrank: what is there is copied
                break;
            }
            at += n;
            job_->doneBytes.store(baseBytes + at);
        }
    }
    // A hole at the end has no data to write: the size makes it.
    if (holes && !shrank) {
        if (::ftruncate(target, limit) != 0)
            return SysError::fromErrno(errno);
        at = limit;
    }
    return at;
}

Result<FileCopier::DataResult> FileCopier::commit(OpenCopy& copy, const Place& place, bool replacing, bool durable,
                                                  const Copied& copied)
{
    const std::string& label = copy.label;
    const int target = copy.target.get();
    if (!FileOps::copyMetadata(copy.source.get(), copy.sourceStatus, target, copy.targetStatus, label))
        return SysError::fromErrno(errno);
    if (durable && FileOps::fsync(target, label) != 0)
        return SysError::fromErrno(errno);
    // A move keeps one descriptor on the destination's file system for the flush.
    UniqueFd keep;
    if (job_->kind == JobKind::move && !syncFds_.contains(copy.targetStatus.st_dev))
        keep.reset(::fcntl(target, F_DUPFD_CLOEXEC, 3));
    // The copy of a file with other names stays open for the job's links to it:
    // an unnamed copy keeps its own descriptor, a part file (closed before its
    // rename) a second one.
    const bool keepForLinks
        = copy.sourceStatus.st_nlink > 1 && linkedCopies_.size() < heldLinkedCopies_ && Sys::canLinkOpened();
    UniqueFd linkable;
    if (keepForLinks && copy.part.active())
        linkable.reset(::fcntl(target, F_DUPFD_CLOEXEC, 3));

    if (copy.part.active()) {
        // A late write error (network file systems) surfaces at the close.
        if (copy.target.close() != 0)
            return SysError::fromErrno(errno);
        // Only the file this run wrote is put in place: another program (a second
        // copy writing the same shared folder) may have replaced the name meanwhile.
        if (!copy.part.stillOurs()) {
            copy.part.keep();
            return partReplacedError();
        }
        const std::string& partName = copy.part.name();
        const int renamed
            = replacing
                  ? FileOps::rename(place.dstDir, partName, place.dstDir, place.dstName, place.destination)
                  : FileOps::renameNoReplace(place.dstDir, partName, place.dstDir, place.dstName, place.destination);
        if (renamed != 0) {
            if (errno == EEXIST && !replacing)
                return DataResult::destinationTaken;
            return SysError::fromErrno(errno);
        }
        copy.part.keep();
    } else {
        // The unnamed file gets its name: a link never replaces, so a name taken
        // meanwhile goes back to the conflict step; a replacement goes through a
        // name of this run renamed over the old file.
        const auto name = [&](const std::string& entry, const std::string& path) {
            return FileOps::link(target, place.dstDir, entry, path);
        };
        if (replacing) {
            if (Result<bool> done = attempt([&] { return replaceThrough(place, name), true; }); !done)
                return done.error();
        } else if (name(place.dstName, place.destination) != 0) {
            if (errno == EEXIST)
                return DataResult::destinationTaken;
            return SysError::fromErrno(errno);
        }
        if (keepForLinks) {
            // Its close, where a late write error shows, waits until its last link.
            linkable = std::move(copy.target);
        } else if (copy.target.close() != 0) {
            const int error = errno;
            struct stat now {};
            if (::fstatat(place.dstDir, place.dstName.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0
                && sameFile(now, copy.targetStatus.st_dev, copy.targetStatus.st_ino))
                FileOps::unlink(place.dstDir, place.dstName, place.destination);
            return SysError::fromErrno(error);
        }
    }
    if (linkable) {
        // A copy made again (its link failed) takes over from the earlier one.
        if (const auto earlier = linkedCopies_.find({copy.sourceStatus.st_dev, copy.sourceStatus.st_ino});
            earlier != linkedCopies_.end())
            closeLinkedCopy(earlier->second);
        linkedCopies_.insert_or_assign(
            {copy.sourceStatus.st_dev, copy.sourceStatus.st_ino},
            LinkedCopy{std::move(linkable), uint64_t(copy.sourceStatus.st_nlink) - 1, place.destination});
    }
    if (job_->kind == JobKind::move)
        keepForDeletion(copied, copied.size, keep.release());
    return DataResult::copied;
}

void FileCopier::keepForDeletion(Copied copied, int64_t bytes, int fdOnDestination)
{
    if (fdOnDestination >= 0) {
        struct stat st {};
        if (::fstat(fdOnDestination, &st) == 0 && !syncFds_.contains(st.st_dev))
            syncFds_[st.st_dev] = fdOnDestination;
        else
            ::close(fdOnDestination);
    }
    batchBytes_ += bytes;
    batch_.push_back(std::move(copied));
}

bool FileCopier::batchFull() const { return batch_.size() >= kBatchFiles || batchBytes_ >= kBatchBytes; }

void FileCopier::flushMoves()
{
    if (batch_.empty())
        return;
    std::vector<Copied> batch;
    batch.swap(batch_);
    batchBytes_ = 0;
    // One flush of each destination file system puts every copy of the batch,
    // data and names, on disk before any of their sources goes.
    int failure = 0;
    for (const auto& [dev, fd] : syncFds_) {
        if (FileOps::syncfs(fd, job_->destDir) != 0 && failure == 0)
            failure = errno;
        ::close(fd);
    }
    syncFds_.clear();
    for (const Copied& copied : batch) {
        if (copied.src.empty())
            continue; // a link that had already gone
        if (failure != 0) {
            job_->addError(Lang::text("Copied but not deleted: ", "Copié mais non supprimé : ") + pathText(copied.src)
                           + QStringLiteral(" : ") + SysError::fromErrno(failure).message);
            continue;
        }
        removeSource(copied);
    }
}

void FileCopier::removeSource(const Copied& copied)
{
    const auto notDeleted = [&](const QString& reason) {
        job_->addError(Lang::text("Copied but not deleted: ", "Copié mais non supprimé : ") + pathText(copied.src)
                       + QStringLiteral(" : ") + reason);
    };
    // The source's folder through the chain the copy went down, never a folder
    // put in its place since.
    int dir = -1;
    try {
        dir = sources_.openParent(copied.src, copied.srcBase);
    } catch (const SysError& error) {
        notDeleted(error.message);
        return;
    }
    const std::string name = Sys::lastComponent(copied.src);
    // The source goes only while it is still the item that was copied, unchanged:
    // data appended, or a new version saved under its name, would be lost.
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
        return; // already gone: nothing to delete
    const bool same = sameFile(st, copied.dev, copied.ino)
                      && st.st_size == copied.size && st.st_mtim.tv_sec == copied.mtime.tv_sec
                      && st.st_mtim.tv_nsec == copied.mtime.tv_nsec;
    if (!same) {
        job_->addError(pathText(copied.src) + QStringLiteral(" : ")
                       + Lang::text("Changed during the move: the source was kept",
                                    "Modifié pendant le déplacement : la source est conservée"));
        return;
    }
    if (FileOps::unlink(dir, name, copied.src) == 0)
        return;
    notDeleted(SysError::fromErrno(errno).message);
}
