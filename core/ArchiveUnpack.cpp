#include "core/ArchiveUnpack.h"

#include "core/ArchiveExtract.h"
#include "core/Lang.h"
#include "core/PrivateName.h"
#include "core/Sys.h"
#include "core/SysError.h"
#include "platform/RenameNoReplace.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The private folder, made exclusively: a random name already taken is tried again.
std::string makePrivateFolder(int parent, const std::string& name)
{
    for (int attempt = 0;; ++attempt) {
        std::string aside = PrivateName::make(ArchiveUnpack::kPrivatePrefix, name);
        if (::mkdirat(parent, aside.c_str(), 0755) == 0)
            return aside;
        if (errno != EEXIST || attempt == 15)
            throw SysError::fromErrno(errno);
    }
}

} // namespace

ArchiveUnpack::Outcome ArchiveUnpack::run(const std::string& archive, const std::string& folder,
                                          const std::string& name, const CancelTokenPtr& token,
                                          const Archives::Progress& progress,
                                          const std::function<void(const std::string& path)>& made)
{
    const UniqueFd parent(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parent)
        throw SysError::fromErrno(errno);
    const std::string aside = makePrivateFolder(parent.get(), name);
    const std::string asidePath = Sys::join(folder, aside);
    if (made)
        made(asidePath);
    const UniqueFd target(::openat(parent.get(), aside.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!target) {
        const int error = errno;
        ::unlinkat(parent.get(), aside.c_str(), AT_REMOVEDIR);
        throw SysError::fromErrno(error);
    }
    if (beforeExtracting)
        beforeExtracting(asidePath);

    Outcome out;
    // A folder that received nothing goes again; one that did stays under its
    // private name and is named.
    const auto leave = [&] {
        if (::unlinkat(parent.get(), aside.c_str(), AT_REMOVEDIR) != 0)
            out.leftAs = asidePath;
    };
    try {
        ArchiveExtract extraction(archive, asidePath, token, progress);
        extraction.holdTarget(target.get(), true);
        extraction.run();
    } catch (const Archives::ExtractError& error) {
        // The pass ran to its end: the members it could not write are named.
        out.error = error.message;
        if (error.made.empty()) {
            leave();
            return out;
        }
        // Only members left out by rule (links, special files) leave a folder
        // that holds the whole archive as it can be held. Any other failure -
        // damage, a cut, a failed check, a file that could not be written -
        // keeps the private name, so nothing incomplete or unsound sits under
        // the archive's name.
        const bool whole = std::all_of(error.failures.begin(), error.failures.end(),
                                       [](const Archives::Failure& failure) { return failure.byRule; });
        if (!whole) {
            out.leftAs = asidePath;
            return out;
        }
    } catch (const CancelledError&) {
        out.cancelled = true;
        leave();
        return out;
    } catch (const SysError& error) {
        out.error = error.message;
        leave();
        return out;
    }

    if (beforeNaming)
        beforeNaming(asidePath);
    // The name goes to the folder written through, never to what another
    // program may have put under the private name since.
    struct stat ours {};
    struct stat there {};
    if (::fstat(target.get(), &ours) != 0 || ::fstatat(parent.get(), aside.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0
        || ours.st_dev != there.st_dev || ours.st_ino != there.st_ino) {
        const QString moved = Lang::text("The new folder was moved or replaced before it could take its name.",
                                         "Le nouveau dossier a été déplacé ou remplacé avant de recevoir son nom.");
        out.error = out.error.isEmpty() ? moved : out.error + QLatin1Char('\n') + moved;
        return out;
    }
    for (uint64_t n = 1;; ++n) {
        const std::string candidate = Sys::uniqueCandidate({}, name, false, n);
        if (Platform::renameNoReplace(parent.get(), aside, parent.get(), candidate) == 0) {
            out.named = Sys::join(folder, candidate);
            return out;
        }
        if (errno != EEXIST) {
            const QString unnamed = Lang::text("The new folder could not take its name: ",
                                               "Le nouveau dossier n'a pas pu recevoir son nom : ")
                                    + SysError::fromErrno(errno).message;
            out.error = out.error.isEmpty() ? unnamed : out.error + QLatin1Char('\n') + unnamed;
            out.leftAs = asidePath;
            return out;
        }
    }
}
