#include "transfer/TransferRun.h"

#include "core/Lang.h"
#include "core/PathText.h"
#include "core/Sys.h"
#include "core/SysError.h"
#include "platform/UniqueFd.h"
#include "transfer/AdminTransfer.h"
#include "transfer/FileCopier.h"
#include "transfer/FileOps.h"
#include "transfer/TransferQueue.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString errorLine(const std::string& path, const QString& text) { return pathText(path) + QStringLiteral(" : ") + text; }

// Status of the folder a path names, following links: the same folder may be
// reached under several paths.
bool sameFolder(const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && S_ISDIR(sa.st_mode) && sa.st_dev == sb.st_dev
           && sa.st_ino == sb.st_ino;
}

// True when `destination`, resolved through links, bind mounts, "." and "..", lies
// in or below the folder `source`. A destination that does not exist yet is
// judged by its nearest existing ancestor.
bool destinationInside(const std::string& destination, const Sys::Stat& source)
{
    std::string existing = destination;
    struct stat st {};
    while (::stat(existing.c_str(), &st) != 0) {
        const std::string up = Sys::parent(existing);
        if (up.empty() || up == existing)
            return false;
        existing = up;
    }
    char* resolved = ::realpath(existing.c_str(), nullptr);
    if (!resolved)
        return false;
    std::string path(resolved);
    std::free(resolved);
    for (;;) {
        if (::stat(path.c_str(), &st) == 0 && st.st_dev == source.dev && st.st_ino == source.ino)
            return true;
        if (path == "/")
            return false;
        path = Sys::parent(path);
    }
}

// The length of `anchor` when `path` lies strictly below it, else `otherwise`.
size_t anchorBelow(const std::string& anchor, const std::string& path, size_t otherwise)
{
    if (anchor.empty())
        return otherwise;
    const bool slash = anchor.back() == '/';
    const bool below = path.size() > anchor.size() + (slash ? 0 : 1) && path.starts_with(anchor)
                       && (slash || path[anchor.size()] == '/');
    return below ? anchor.size() : otherwise;
}

} // namespace

std::string TransferRun::trim(const std::string& path)
{
    if (path.size() > 1 && path.back() == '/')
        return path.substr(0, path.size() - 1);
    return path;
}

void TransferRun::run()
{
    TransferJob& job = *job_;
    // The worker has already turned the job from waiting to scanning.
    job.started.store(Timestamp::now());
    queue_.report(job_);

    destination_ = trim(job.destDir);
    // A destination below the job's anchor is reached from the anchor down.
    destinationBase_ = destination_ == trim(job.anchors.destination)
                           ? destination_.size()
                           : anchorBelow(job.anchors.destination, destination_, destination_.size());
    if (job.anchors.sourceDev != 0 || job.anchors.sourceIno != 0)
        sources_.expect(job.anchors.source, dev_t(job.anchors.sourceDev), ino_t(job.anchors.sourceIno));
    if (job.anchors.destinationDev != 0 || job.anchors.destinationIno != 0)
        for (const std::string& anchor : {job.anchors.destination, trim(job.anchors.destination)})
            destinations_.expect(anchor, dev_t(job.anchors.destinationDev), ino_t(job.anchors.destinationIno));
    for (const std::string& entry : job.sources) {
        if (job.cancelRequested.load())
            break;
        planSource(entry, destination_);
    }
    if (job.cancelRequested.load()) {
        job.state.store(JobState::canceled);
        return;
    }

    job.state.store(JobState::running);
    queue_.report(job_);
    baseBytes_ = 0;

    for (size_t i = 0; i < ops_.size();) {
        const TransferOp op = ops_[i]; // a copy: expanding a quick move grows the list
        queue_.pausePoint(job);
        if (job.cancelRequested.load())
            break;
        ++i;
        job.setCurrent(op.src);
        std::string effectiveDst = op.dst;
        try {
            if (insideReplaced(op))
                throw Replaced{}; // already named with its folder
            perform(op, i, effectiveDst);
            if (copier_.batchFull())
                copier_.flushMoves();
        } catch (const CancelledError&) {
            break;
        } catch (const DestinationError& failure) {
            // The destination's folder is what is missing or refused, not the source.
            job.addError(errorLine(failure.folder, failure.error.message));
            recordFailure(op, failure.error, effectiveDst);
            if (op.kind == TransferOp::Kind::file) {
                baseBytes_ += op.size;
                job.doneBytes.store(baseBytes_);
                job.doneFiles.fetch_add(1);
            }
        } catch (const Replaced& replaced) {
            if (!replaced.folder.empty())
                job.addError(errorLine(replaced.folder, FolderChain::replacedError().message));
            if (op.kind == TransferOp::Kind::file) {
                baseBytes_ += op.size;
                job.doneBytes.store(baseBytes_);
                job.doneFiles.fetch_add(1);
            }
        } catch (const std::exception& error) {
            job.addError(errorLine(op.src, errorText(error)));
            recordFailure(op, error, effectiveDst);
            if (op.kind == TransferOp::Kind::file) {
                baseBytes_ += op.size;
                job.doneBytes.store(baseBytes_);
                job.doneFiles.fetch_add(1);
            }
        }
    }

    // The copies made so far are complete: their sources go, after one flush,
    // also when the job was cancelled.
    copier_.flushMoves();
    copier_.closeLinkedCopies();
    if (job.cancelRequested.load()) {
        job.state.store(JobState::canceled);
        return;
    }
    // Source folders of a move go once empty; one that still holds anything stays,
    // and so does everything below a folder found replaced.
    for (size_t i = movedFolders_.size(); i-- > 0;) {
        const std::string& folder = movedFolders_[i];
        TransferOp probe;
        probe.src = folder;
        if (insideReplaced(probe))
            continue;
        try {
            const int parent = sources_.openParent(folder, movedBases_[i]);
            // A folder that still holds what was not moved (a skipped clash)
            // stays quietly (so do the folders above it); one that cannot go
            // for another reason (a mount point, a refusal) is named.
            const int error
                = ::unlinkat(parent, Sys::lastComponent(folder).c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
            if (error != 0 && error != ENOTEMPTY && error != EEXIST && error != ENOENT)
                job.addError(Lang::text("Not removed: ", "Non supprimé : ")
                             + errorLine(folder, SysError::fromErrno(error).message));
        } catch (const SysError&) {
        }
    }
    job.setCurrent(std::string());
    job.doneBytes.store(job.totalBytes.load());
    // A job whose every item failed before it was given any has done nothing.
    job.state.store(job.errorCount() == 0 ? JobState::done
                    : job.sources.empty() ? JobState::failed
                                          : JobState::doneWithErrors);
}

void TransferRun::planSource(const std::string& entry, const std::string& destination)
{
    TransferJob& job = *job_;
    const std::string source = trim(entry);
    const std::string name = Sys::lastComponent(source);
    if (source.empty() || source == "/" || name.empty()) {
        job.addError(Lang::text("Can't transfer the root: ", "Impossible de transférer la racine : ") + pathText(entry));
        return;
    }
    const std::string parent = Sys::parent(source);
    // A source below the job's anchor is reached from the anchor down, so a
    // folder between them swapped for a link since the caller looked is refused,
    // and a path longer than the system takes in one call is no obstacle.
    const size_t base = anchorBelow(job.anchors.source, source, parent.size());
    const bool anchored = anchorBelow(job.anchors.source, source, 0) != 0;
    std::optional<Sys::Stat> status;
    int error = 0;
    if (anchored) {
        try {
            status = Sys::statAt(sources_.openParent(source, base), name);
            error = status ? 0 : errno;
        } catch (const SysError& failure) {
            if (FolderChain::isReplaced(failure)) {
                job.addError(errorLine(source, failure.message));
                return;
            }
            error = failure.code;
        }
    } else if (!(status = Sys::stat(source))) {
        struct stat st {};
        error = ::lstat(source.c_str(), &st) == 0 ? 0 : errno;
    }
    if (!status) {
        // Only a missing item is "not found"; a refusal or an I/O error says so.
        if (error == ENOENT || error == ENOTDIR || error == 0)
            job.addError(Lang::text("Not found: ", "Introuvable : ") + pathText(source));
        else
            job.addError(errorLine(source, SysError::fromErrno(error).message));
        return;
    }
    std::string target;
    if (parent == destination || sameFolder(parent, destination)) {
        if (job.kind == JobKind::move)
            return; // already there
        target = Sys::unique(destination, name, true);
    } else {
        target = Sys::join(destination, name);
    }
    if (status->isDir
        && ((destination + "/").starts_with(source + "/") || destinationInside(destination, *status))) {
        job.addError(Lang::text("The destination folder is a subfolder of the source folder: ",
                                "Le dossier de destination est un sous-dossier du dossier source : ")
                     + pathText(source));
        return;
    }
    if (job.kind == JobKind::move && !Sys::stat(target)) {
        TransferOp move{TransferOp::Kind::quickMove, source, target, status->isDir ? -1 : 0, Timestamp::none()};
        move.srcBase = base;
        ops_.push_back(std::move(move));
        job.totalFiles.fetch_add(1);
        return;
    }
    if (!status->isDir) {
        const int64_t size = status->isLink ? 0 : status->size;
        TransferOp op{TransferOp::Kind::file, source, target, size, status->mtime, status->isLink, status->mode, base};
        op.links = status->links;
        if (status->links > 1) {
            op.dev = status->dev;
            op.ino = status->ino;
        }
        ops_.push_back(std::move(op));
        job.totalBytes.fetch_add(size);
        job.totalFiles.fetch_add(1);
        return;
    }
    const size_t firstOp = ops_.size();
    TransferScan(job).scan(source, target, ops_, movedFolders_);
    for (size_t i = firstOp; i < ops_.size(); ++i)
        ops_[i].srcBase = base;
    movedBases_.resize(movedFolders_.size(), base);
}

void TransferRun::expandQuickMove(const TransferOp& op, size_t at)
{
    TransferJob& job = *job_;
    job.totalFiles.fetch_sub(1);
    std::vector<TransferOp> replacement;
    if (op.size < 0) {
        TransferScan(job).scan(op.src, op.dst, replacement, movedFolders_);
        movedBases_.resize(movedFolders_.size(), sourceBase(op));
    } else if (const std::optional<Sys::Stat> status = Sys::stat(op.src)) {
        const int64_t size = status->isLink ? 0 : status->size;
        TransferOp file{TransferOp::Kind::file, op.src,        op.dst,       size, status->mtime, status->isLink,
                        status->mode,            sourceBase(op)};
        file.links = status->links;
        if (status->links > 1) {
            file.dev = status->dev;
            file.ino = status->ino;
        }
        replacement.push_back(std::move(file));
        job.totalBytes.fetch_add(size);
        job.totalFiles.fetch_add(1);
    }
    ops_.insert(ops_.begin() + std::ptrdiff_t(at), replacement.begin(), replacement.end());
}

size_t TransferRun::sourceBase(const TransferOp& op) const
{
    return op.srcBase != 0 ? op.srcBase : Sys::parent(op.src).size();
}

template <class Open>
int TransferRun::held(bool source, const std::string& folder, Open open)
{
    try {
        return open();
    } catch (const SysError& error) {
        if (!FolderChain::isReplaced(error))
            throw;
        replaced_.push_back({source, folder});
        throw Replaced{source, folder};
    }
}

int TransferRun::destinationFolder(const std::string& dst, size_t dstBase)
{
    const std::string folder = Sys::parent(dst);
    try {
        return held(false, folder, [&] { return destinations_.openParent(dst, dstBase); });
    } catch (const SysError& error) {
        throw DestinationError{folder, error};
    }
}

bool TransferRun::insideReplaced(const TransferOp& op) const
{
    for (const Replaced& r : replaced_) {
        const std::string& path = r.source ? op.src : op.dst;
        if (path == r.folder || path.starts_with(r.folder + "/"))
            return true;
    }
    return false;
}

void TransferRun::makeDestination()
{
    // The destination as the user named it: links in its path are followed.
    std::string missing = destination_;
    std::vector<std::string> toMake;
    struct stat st {};
    while (::stat(missing.c_str(), &st) != 0 && errno == ENOENT) {
        toMake.push_back(missing);
        const std::string up = Sys::parent(missing);
        if (up.empty() || up == missing)
            break;
        missing = up;
    }
    for (auto it = toMake.rbegin(); it != toMake.rend(); ++it) {
        if (::mkdir(it->c_str(), 0777) != 0 && errno != EEXIST) {
            lastMkdirErrno_ = errno;
            throw SysError::fromErrno(errno);
        }
    }
}

bool TransferRun::makeFolder(int parent, const std::string& path, mode_t mode)
{
    const std::string name = Sys::lastComponent(path);
    if (FileOps::mkdir(parent, name, path, mode) == 0)
        return true;
    const int error = errno;
    struct stat st {};
    // A folder already there is merged into; a link there is refused when the
    // folder is opened, never followed.
    if (error == EEXIST && ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
        && (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)))
        return false;
    lastMkdirErrno_ = error;
    throw SysError::fromErrno(error);
}

void TransferRun::perform(const TransferOp& op, size_t index, std::string& effectiveDst)
{
    TransferJob& job = *job_;
    const size_t dstBase = destinationBase_;
    switch (op.kind) {
    case TransferOp::Kind::mkdir: {
        lastMkdirErrno_ = 0;
        // The source folder must still be the one scanned before anything is made for it.
        if (op.dev != 0 || op.ino != 0)
            sources_.expect(op.src, dev_t(op.dev), ino_t(op.ino));
        try {
            held(true, op.src, [&] { return sources_.open(op.src, sourceBase(op)); });
        } catch (const SysError&) {
            // Gone or unreadable: the scan has said so; the folder is still made.
        }
        const std::string parentPath = Sys::parent(op.dst);
        int parent = -1;
        try {
            parent = held(false, parentPath, [&] { return destinations_.openParent(op.dst, dstBase); });
        } catch (const SysError& error) {
            if (error.code != ENOENT || parentPath != destination_)
                throw;
            if (dstBase == destination_.size())
                makeDestination();
            else // below the anchor: made one name at a time, links refused
                held(false, destination_, [&] { return destinations_.open(destination_, dstBase, true); });
            parent = held(false, parentPath, [&] { return destinations_.openParent(op.dst, dstBase); });
        }
        // A new folder is never more open than its source while its contents are
        // written (the owner keeps the rights to fill it); its own mode and date
        // come once it is complete. A folder that was already there keeps its own.
        const bool made = makeFolder(parent, op.dst, op.mode != 0 ? (op.mode & 0777) | S_IRWXU : 0777);
        held(false, op.dst, [&] { return destinations_.open(op.dst, dstBase); });
        if (made && op.mode != 0)
            createdFolders_.insert(op.dst);
        return;
    }
    case TransferOp::Kind::finishFolder: {
        if (createdFolders_.erase(op.dst) == 0)
            return;
        // The very folder the run made and filled, through the chain.
        const int folder = held(false, op.dst, [&] { return destinations_.open(op.dst, dstBase); });
        // The source folder, through its own chain, for its extended attributes;
        // one that is gone or replaced gives none (the copy is whole all the same).
        UniqueFd source;
        try {
            source.reset(::fcntl(sources_.open(op.src, sourceBase(op)), F_DUPFD_CLOEXEC, 3));
        } catch (const SysError&) {
        }
        const timespec mtime{time_t(op.mtimeSeconds), op.mtimeNanos};
        if (FileOps::finishFolder(folder, ".", op.dst, op.mode & 07777, mtime, source.get()) != 0)
            throw SysError::fromErrno(errno);
        return;
    }
    case TransferOp::Kind::file: {
        const int srcDir
            = held(true, Sys::parent(op.src), [&] { return sources_.openParent(op.src, sourceBase(op)); });
        const int dstDir = destinationFolder(op.dst, dstBase);
        copier_.copyOne(op, baseBytes_, effectiveDst, srcDir, dstDir, createdFolders_.contains(Sys::parent(op.dst)));
        return;
    }
    case TransferOp::Kind::quickMove: {
        const int srcDir
            = held(true, Sys::parent(op.src), [&] { return sources_.openParent(op.src, sourceBase(op)); });
        const int dstDir = destinationFolder(op.dst, dstBase);
        // Never over an item that appeared since the scan: that one goes through
        // the conflict question instead.
        const std::string name = Sys::lastComponent(op.src);
        if (FileOps::renameNoReplace(srcDir, name, dstDir, Sys::lastComponent(op.dst), op.dst) == 0) {
            job.doneFiles.fetch_add(1);
            return;
        }
        if (errno == EXDEV || errno == EEXIST) {
            expandQuickMove(op, index);
            return;
        }
        throw SysError::fromErrno(errno);
    }
    }
}

void TransferRun::recordFailure(const TransferOp& op, const std::exception& error, const std::string& effectiveDst)
{
    TransferJob& job = *job_;
    if (op.kind == TransferOp::Kind::finishFolder)
        return; // the folder and its contents are there; only its mode or date is missing
    for (const DeniedEntry& entry : job.denied)
        if (effectiveDst.starts_with(entry.dst + "/"))
            return; // the retry of that folder covers this item
    const bool refused = AdminTransfer::isPermission(error)
                         || (op.kind == TransferOp::Kind::mkdir && lastMkdirErrno_ == EACCES);
    if (!refused)
        return;
    job.denied.push_back({job.kind == JobKind::move ? "move" : "copy", op.src, effectiveDst});
}
