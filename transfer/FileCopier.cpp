#include "transfer/FileCopier.h"

#include "core/Lang.h"
#include "core/PathText.h"
#include "core/Sys.h"
#include "core/SysError.h"
#include "transfer/FileOps.h"
#include "transfer/TransferQueue.h"

#include <cerrno>
#include <climits>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kPartSuffix[] = ".tarvelo-part";

SysError sameItemError()
{
    return SysError::own("The source and the destination are the same item",
                         "La source et la destination sont le même élément");
}

// Closes the descriptors and removes the part file on every way out but success.
class PartGuard {
public:
    explicit PartGuard(std::string part) : part_(std::move(part)) {}
    ~PartGuard()
    {
        if (partFd >= 0)
            ::close(partFd);
        if (sourceFd >= 0)
            ::close(sourceFd);
        if (created && !committed)
            FileOps::unlink(part_);
    }
    int sourceFd = -1;
    int partFd = -1;
    bool created = false;
    bool committed = false;

private:
    std::string part_;
};

[[noreturn]] void throwErrno(int error) { throw SysError::fromErrno(error); }

} // namespace

std::string FileCopier::partPath(const std::string& destination)
{
    const std::string name = Sys::lastComponent(destination);
    const size_t suffix = sizeof kPartSuffix - 1;
    if (name.size() + suffix <= NAME_MAX)
        return destination + kPartSuffix;
    // Keep a prefix of the name and a hash of the whole, so two long names that
    // begin alike never share a part file.
    char hash[17];
    const size_t h = std::hash<std::string>{}(name);
    for (int i = 0; i < 16; ++i)
        hash[i] = "0123456789abcdef"[(h >> (60 - 4 * i)) & 0xF];
    hash[16] = 0;
    const std::string shortName = name.substr(0, NAME_MAX - suffix - 17) + "~" + hash;
    return Sys::join(Sys::parent(destination), shortName + kPartSuffix);
}

void FileCopier::count(const TransferOp& op, int64_t& baseBytes)
{
    baseBytes += op.size;
    job_->doneBytes.store(baseBytes);
    job_->doneFiles.fetch_add(1);
}

void FileCopier::removeSource(const TransferOp& op)
{
    if (FileOps::unlink(op.src) == 0)
        return;
    const int error = errno;
    job_->addError(Lang::text("Copied but not deleted: ", "Copié mais non supprimé : ") + pathText(op.src)
                   + QStringLiteral(" : ") + SysError::fromErrno(error).message);
}

void FileCopier::copyOne(const TransferOp& op, int64_t& baseBytes, std::string& effectiveDst)
{
    // A name taken between the check and the final rename sends the file back to
    // the conflict step; the bound only guards against a folder that keeps
    // refilling itself.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string destination = op.dst;
        effectiveDst = destination;
        bool replacing = false;
        if (const std::optional<Sys::Stat> existing = Sys::stat(destination)) {
            // The same item reached under two paths (a linked folder, a bind mount,
            // "." or ".."): replacing it would delete the only copy.
            const std::optional<Sys::Stat> source = Sys::stat(op.src);
            if (source && source->dev == existing->dev && source->ino == existing->ino)
                throw sameItemError();
            ConflictChoice choice = job_->conflicts.load();
            if (choice == ConflictChoice::ask) {
                ConflictInfo info;
                info.source = op.src;
                info.destination = destination;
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
                destination = Sys::unique(Sys::parent(destination), Sys::lastComponent(destination), false);
                effectiveDst = destination;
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
            bool taken = false;
            copyLink(op, destination, replacing, taken);
            if (taken)
                continue;
            if (job_->kind == JobKind::move)
                removeSource(op);
            count(op, baseBytes);
            return;
        }

        if (job_->kind == JobKind::move) {
            const int moved = replacing ? FileOps::rename(op.src, destination)
                                        : FileOps::renameNoReplace(op.src, destination);
            if (moved == 0) {
                count(op, baseBytes);
                return;
            }
            if (errno == EEXIST && !replacing)
                continue;
            if (errno != EXDEV)
                throwErrno(errno);
        }

        // A copy that replaces a file, or a move that will delete its source, must
        // be on disk before the old data goes.
        const bool durable = replacing || job_->kind == JobKind::move;
        if (copyData(op, destination, baseBytes, replacing, durable) == DataResult::destinationTaken)
            continue;
        if (job_->kind == JobKind::move) {
            if (FileOps::fsyncFolder(Sys::parent(destination)) != 0)
                throwErrno(errno);
            removeSource(op);
        }
        count(op, baseBytes);
        return;
    }
    throwErrno(EEXIST);
}

void FileCopier::copyLink(const TransferOp& op, const std::string& destination, bool replacing, bool& destinationTaken)
{
    std::string target;
    if (!FileOps::readlink(op.src, target))
        throwErrno(errno);
    if (!replacing) {
        if (FileOps::symlink(target, destination) == 0)
            return;
        if (errno == EEXIST) {
            destinationTaken = true;
            return;
        }
        throwErrno(errno);
    }
    // Make the link under a temporary name and rename it over the old item, so a
    // link that cannot be made leaves the old item in place.
    const std::string temporary = partPath(destination);
    struct stat leftover {};
    if (::lstat(temporary.c_str(), &leftover) == 0 && (S_ISREG(leftover.st_mode) || S_ISLNK(leftover.st_mode)))
        FileOps::unlink(temporary);
    if (FileOps::symlink(target, temporary) != 0)
        throwErrno(errno);
    if (FileOps::rename(temporary, destination) != 0) {
        const int error = errno;
        FileOps::unlink(temporary);
        throwErrno(error);
    }
}

FileCopier::DataResult FileCopier::copyData(const TransferOp& op, const std::string& destination, int64_t baseBytes,
                                            bool replacing, bool durable)
{
    const std::string part = partPath(destination);
    PartGuard guard(part);

    guard.sourceFd = FileOps::openSource(op.src);
    if (guard.sourceFd < 0)
        throwErrno(errno);
    struct stat st {};
    if (::fstat(guard.sourceFd, &st) != 0)
        throwErrno(errno);
    // Pipes, sockets and devices have no end to copy up to (or block forever).
    if (!S_ISREG(st.st_mode))
        throw SysError::own("Not a regular file (pipe, socket or device): not copied",
                            "Pas un fichier ordinaire (tube, socket ou périphérique) : non copié");

    guard.partFd = FileOps::openPart(part, 0600);
    if (guard.partFd < 0 && errno == EEXIST) {
        // A part file left by an interrupted copy is discarded, but only a plain
        // file: anything else under that name is not ours to delete.
        struct stat leftover {};
        if (::lstat(part.c_str(), &leftover) == 0 && S_ISREG(leftover.st_mode))
            FileOps::unlink(part);
        guard.partFd = FileOps::openPart(part, 0600);
    }
    if (guard.partFd < 0)
        throwErrno(errno);
    guard.created = true;

    bool cloned = false;
    if (!cloneUnsupported_) {
        if (FileOps::clone(guard.partFd, guard.sourceFd, part) == 0)
            cloned = true;
        else if (errno == EOPNOTSUPP || errno == ENOTTY || errno == EINVAL || errno == EXDEV || errno == ENOSYS)
            cloneUnsupported_ = errno != EXDEV; // another volume may still clone
    }

    if (!cloned) {
        bool useRange = true;
        std::unique_ptr<char[]> buffer;
        int64_t copied = 0;
        for (int64_t block = 0;; ++block) {
            queue_.pausePoint(*job_);
            if (job_->cancelRequested.load())
                throw CancelledError();
            ssize_t n = -1;
            if (useRange) {
                n = FileOps::copyRange(guard.sourceFd, guard.partFd, kBlockSize, part, block);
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
                n = FileOps::read(guard.sourceFd, buffer.get(), kBlockSize, op.src, block);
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
                break;
            copied += n;
            job_->doneBytes.store(baseBytes + copied);
        }
    }

    if (!FileOps::copyMetadata(guard.sourceFd, st, guard.partFd, part))
        throwErrno(errno);
    if (durable && FileOps::fsync(guard.partFd, part) != 0)
        throwErrno(errno);
    const int partFd = guard.partFd;
    guard.partFd = -1;
    if (::close(partFd) != 0)
        throwErrno(errno); // a late write error (network file systems) surfaces here

    const int renamed = replacing ? FileOps::rename(part, destination) : FileOps::renameNoReplace(part, destination);
    if (renamed != 0) {
        if (errno == EEXIST && !replacing)
            return DataResult::destinationTaken;
        throwErrno(errno);
    }
    guard.committed = true;
    return DataResult::copied;
}
