#include "transfer/FileCopier.h"

#include "core/FolderChain.h"
#include "core/Fmt.h"
#include "core/Lang.h"
#include "core/PathText.h"
#include "core/Sys.h"
#include "core/SysError.h"
#include "platform/UniqueFd.h"
#include "transfer/FileOps.h"
#include "transfer/TransferQueue.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/random.h>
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

// Closes the descriptors and, on every way out but success, removes the part
// file, provided the name still holds the file this run created.
class PartGuard {
public:
    ~PartGuard()
    {
        if (partFd >= 0)
            ::close(partFd);
        if (sourceFd >= 0)
            ::close(sourceFd);
        if (created && !committed) {
            struct stat st {};
            if (::fstatat(dir, partName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(st, dev, ino))
                FileOps::unlink(dir, partName, part);
        }
    }
    int dir = -1; // the destination's folder, held by the run
    std::string part;
    std::string partName;
    int sourceFd = -1;
    int partFd = -1;
    bool created = false;
    bool committed = false;
    dev_t dev = 0;
    ino_t ino = 0;
};

// The longest start of `text` that fits in `bytes` without cutting a UTF-8 sequence.
std::string utf8Prefix(const std::string& text, size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

SysError partReplacedError()
{
    return SysError::own("The temporary copy was replaced by another program: not put in place",
                         "La copie temporaire a été remplacée par un autre programme : non mise en place");
}

} // namespace

FileCopier::FileCopier(TransferQueue& queue, TransferJobPtr job, FolderChain& sources)
    : queue_(queue), job_(std::move(job)), sources_(sources)
{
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
    const std::string kept = utf8Prefix(name, NAME_MAX - suffix.size());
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
        const std::string candidate = utf8Prefix(parts.base, NAME_MAX - tail.size()) + tail;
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
    if (!replacing) {
        if (FileOps::symlink(target, place.dstDir, place.dstName, place.destination) == 0)
            return;
        if (errno == EEXIST) {
            destinationTaken = true;
            return;
        }
        throwErrno(errno);
    }
    // Make the link under a temporary name of this run and rename it over the old
    // item, so a link that cannot be made leaves the old item in place. An item
    // already under that name is someone else's: another name is taken.
    std::string temporary;
    for (int tries = 0;; ++tries) {
        temporary = nextPart(place.destination);
        if (FileOps::symlink(target, place.dstDir, Sys::lastComponent(temporary), temporary) == 0)
            break;
        if (errno != EEXIST || tries == 16)
            throwErrno(errno);
    }
    const std::string temporaryName = Sys::lastComponent(temporary);
    struct stat made {};
    if (::fstatat(place.dstDir, temporaryName.c_str(), &made, AT_SYMLINK_NOFOLLOW) != 0)
        throwErrno(errno);
    if (FileOps::rename(place.dstDir, temporaryName, place.dstDir, place.dstName, place.destination) != 0) {
        const int error = errno;
        struct stat now {};
        if (::fstatat(place.dstDir, temporaryName.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0
            && sameFile(now, made.st_dev, made.st_ino))
            FileOps::unlink(place.dstDir, temporaryName, temporary);
        throwErrno(error);
    }
}

FileCopier::DataResult FileCopier::copyData(const TransferOp& op, const Place& place, int64_t baseBytes,
                                            bool replacing, bool durable, Copied& copied)
{
    // Pipes, sockets and devices have no end to copy up to, may block forever, and
    // some devices act when opened: they are never opened at all.
    const auto notRegular = [] {
        return SysError::own("Not a regular file (pipe, socket or device): not copied",
                             "Pas un fichier ordinaire (tube, socket ou périphérique) : non copié");
    };
    if (op.mode != 0 && !S_ISREG(op.mode))
        throw notRegular();

    PartGuard guard;
    struct stat st {};
    guard.dir = place.dstDir;
    guard.sourceFd = FileOps::openSource(place.srcDir, place.srcName, op.src, st);
    if (guard.sourceFd == FileOps::kNotRegular) {
        guard.sourceFd = -1;
        throw notRegular();
    }
    if (guard.sourceFd < 0)
        throwErrno(errno);
    // A file that keeps growing is copied up to the size it had now.
    const int64_t limit = st.st_size;
    copied = {op.src, op.srcBase, st.st_dev, st.st_ino, st.st_size, st.st_mtim, false};

    // The part file gets a name of this run that no earlier run used; an item
    // already there (a user's file, another program's copy) is never touched.
    for (int tries = 0;; ++tries) {
        guard.part = nextPart(place.destination);
        guard.partName = Sys::lastComponent(guard.part);
        guard.partFd = FileOps::openPart(place.dstDir, guard.partName, guard.part, 0600);
        if (guard.partFd >= 0 || errno != EEXIST || tries == 16)
            break;
    }
    if (guard.partFd < 0)
        throwErrno(errno);
    struct stat partStatus {};
    if (::fstat(guard.partFd, &partStatus) != 0)
        throwErrno(errno);
    guard.created = true;
    guard.dev = partStatus.st_dev;
    guard.ino = partStatus.st_ino;
    const std::string& part = guard.part;

    bool cloned = false;
    if (!cloneUnsupported_ && limit > 0) {
        if (FileOps::clone(guard.partFd, guard.sourceFd, part) == 0) {
            cloned = true;
            struct stat after {};
            if (::fstat(guard.partFd, &after) == 0 && after.st_size > limit && ::ftruncate(guard.partFd, limit) != 0)
                throwErrno(errno);
        } else if (errno == EOPNOTSUPP || errno == ENOTTY || errno == EINVAL || errno == EXDEV || errno == ENOSYS) {
            cloneUnsupported_ = errno != EXDEV; // another volume may still clone
        }
    }

    if (!cloned) {
        bool useRange = true;
        std::unique_ptr<char[]> buffer;
        int64_t done = 0;
        for (int64_t block = 0; done < limit; ++block) {
            queue_.pausePoint(*job_);
            if (job_->cancelRequested.load())
                throw CancelledError();
            const size_t want = size_t(std::min<int64_t>(int64_t(kBlockSize), limit - done));
            ssize_t n = -1;
            if (useRange) {
                n = FileOps::copyRange(guard.sourceFd, guard.partFd, want, part, block);
                if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP
                              || errno == EBADF)) {
                    useRange = false; // the offsets stand where the kernel left them
                } else if (n < 0) {
                    throwErrno(errno);
                }
            }
            if (!useRange) {
                if (!buffer)
                    buffer.reset(new char[kBlockSize]);
                n = FileOps::read(guard.sourceFd, buffer.get(), want, op.src, block);
                if (n < 0)
                    throwErrno(errno);
                for (ssize_t written = 0; written < n;) {
                    const ssize_t w = FileOps::write(guard.partFd, buffer.get() + written, size_t(n - written), part, block);
                    if (w < 0 && errno == EINTR)
                        continue;
                    if (w < 0)
                        throwErrno(errno);
                    if (w == 0)
                        throw SysError(Lang::text("The disk accepted no data", "Le disque n'a accepté aucune donnée"),
                                       EIO);
                    written += w;
                }
            }
            if (n == 0)
                break; // the file shrank: what is there is copied
            done += n;
            job_->doneBytes.store(baseBytes + done);
        }
    }

    if (!FileOps::copyMetadata(guard.sourceFd, st, guard.partFd, partStatus, part))
        throwErrno(errno);
    if (durable && FileOps::fsync(guard.partFd, part) != 0)
        throwErrno(errno);
    // A move keeps one descriptor on the destination's file system for the flush.
    int keepFd = -1;
    if (job_->kind == JobKind::move && !syncFds_.contains(partStatus.st_dev))
        keepFd = ::fcntl(guard.partFd, F_DUPFD_CLOEXEC, 3);
    const int partFd = guard.partFd;
    guard.partFd = -1;
    if (::close(partFd) != 0) {
        const int error = errno; // a late write error (network file systems) surfaces here
        if (keepFd >= 0)
            ::close(keepFd);
        throwErrno(error);
    }

    // Only the file this run wrote is put in place: another program (a second
    // copy writing the same shared folder) may have replaced the name meanwhile.
    struct stat now {};
    if (::fstatat(place.dstDir, guard.partName.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0
        || !sameFile(now, guard.dev, guard.ino)) {
        if (keepFd >= 0)
            ::close(keepFd);
        guard.created = false;
        throw partReplacedError();
    }
    const int renamed
        = replacing ? FileOps::rename(place.dstDir, guard.partName, place.dstDir, place.dstName, place.destination)
                    : FileOps::renameNoReplace(place.dstDir, guard.partName, place.dstDir, place.dstName,
                                               place.destination);
    if (renamed != 0) {
        const int error = errno;
        if (keepFd >= 0)
            ::close(keepFd);
        if (error == EEXIST && !replacing)
            return DataResult::destinationTaken;
        throwErrno(error);
    }
    guard.committed = true;
    if (job_->kind == JobKind::move)
        keepForDeletion(copied, limit, keepFd);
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
