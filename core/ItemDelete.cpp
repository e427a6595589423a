#include "core/ItemDelete.h"

#include "core/DirSizes.h"
#include "core/FolderNames.h"
#include "core/Lang.h"
#include "core/PrivateName.h"
#include "core/Sys.h"
#include "core/Timestamp.h"
#include "core/TreeRemove.h"
#include "core/VisibleText.h"
#include "platform/RenameNoReplace.h"
#include "platform/Trash.h"
#include "platform/UniqueFd.h"
#include "platform/Utf8Prefix.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// A name shown on one line, its controls made visible.
QString line(const std::string& name, const QString& why) { return VisibleText::path(name) + QStringLiteral(" : ") + why; }

// The private name of an item on its way out: what a kill or a power cut
// leaves of it stays in sight under that name.
std::string asideName(std::string_view name) { return PrivateName::make(ItemDelete::kAsidePrefix, name); }

bool sameItem(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The names in the folder `fd` holds, read whole before anything is removed.
bool readNames(int fd, std::vector<std::string>& names)
{
    const int error = forEachName(fd, [&](const dirent& entry) {
        names.emplace_back(entry.d_name);
        return true;
    });
    errno = error;
    return error == 0;
}

} // namespace

ItemDelete::Removal ItemDelete::removeForGood(int folder, const std::string& name, const std::string& path,
                                              const struct stat& listed, const TreeRemove::Options& options)
{
    Removal out;
    const auto fail = [&](int error, const std::string& where) {
        if (out.result.error == 0 && !out.result.otherVolume) {
            out.result.error = error;
            out.result.failedAt = where;
        }
        return out;
    };
    if (TreeRemove::beforeRemove)
        TreeRemove::beforeRemove(path);
    // Taken aside first: whatever is put under the item's name from now on is
    // never touched.
    std::string aside;
    bool isAside = false;
    for (int tries = 0; tries < 16 && !isAside; ++tries) {
        aside = asideName(name);
        isAside = ::renameat2(folder, name.c_str(), folder, aside.c_str(), RENAME_NOREPLACE) == 0;
        if (!isAside && errno != EEXIST)
            break;
    }
    if (!isAside) {
        if (errno == EBUSY) { // a mount point: nothing on it is deleted
            out.result.otherVolume = true;
            out.result.failedAt = path;
            return out;
        }
        // A file system that cannot rename without replacing, or whose names
        // are shorter than the private one: the item is worked on under its
        // own name, still through its descriptor.
        if (!Platform::noReplaceUnsupported(errno) && errno != ENAMETOOLONG)
            return fail(errno, path);
    }
    if (isAside && asideTaken)
        asideTaken(Sys::join(Sys::parent(path), aside));
    const std::string& current = isAside ? aside : name;
    // Puts back what was taken aside; where the name was taken meanwhile, the
    // item stays under its private name, which the caller names.
    const auto putBack = [&] {
        if (isAside && ::renameat2(folder, aside.c_str(), folder, name.c_str(), RENAME_NOREPLACE) != 0) {
            out.putBackError = errno;
            out.leftAs = aside;
        }
    };

    const UniqueFd item(::openat(folder, current.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!item || ::fstat(item.get(), &st) != 0) {
        const int error = errno;
        putBack();
        return fail(error, path);
    }
    if (!sameItem(st, listed)) {
        out.replaced = true;
        putBack();
        return out;
    }
    if (S_ISDIR(st.st_mode)) {
        struct statx mount {};
        if (::statx(item.get(), "", AT_EMPTY_PATH, STATX_INO, &mount) == 0
            && (mount.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (mount.stx_attributes & STATX_ATTR_MOUNT_ROOT)) {
            out.result.otherVolume = true;
            out.result.failedAt = path;
            putBack();
            return out;
        }
        // Emptied through the descriptor of the folder checked: each entry is
        // removed from it, never from a path.
        const UniqueFd dir(::openat(item.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        std::vector<std::string> names;
        if (!dir || !readNames(dir.get(), names)) {
            const int error = errno;
            putBack();
            return fail(error, path);
        }
        const std::string prefix = path + '/';
        for (const std::string& entry : names) {
            const TreeRemove::Result result = TreeRemove::runAt(dir.get(), entry, prefix + entry, options);
            if (result.cancelled) {
                out.result.cancelled = true;
                break;
            }
            if (!result.ok() && out.result.ok()) {
                out.result.error = result.error;
                out.result.failedAt = result.failedAt;
                out.result.otherVolume = result.otherVolume;
            }
        }
        if (!out.result.ok()) {
            putBack();
            return out;
        }
        if (TreeRemove::beforeRemove)
            TreeRemove::beforeRemove(path);
    }
    // The name goes only while it still holds the item.
    struct stat now {};
    const bool found = ::fstatat(folder, current.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
    if (!found || !sameItem(now, st)) {
        out.replaced = true;
        if (found) // another item put under the private name goes back under the item's
            putBack();
        return out;
    }
    if (::unlinkat(folder, current.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0) {
        const int error = errno;
        putBack();
        return fail(error, path);
    }
    if (options.removed)
        options.removed->fetch_add(1, std::memory_order_relaxed);
    return out;
}

SysError ItemDelete::replacedError()
{
    return SysError::own("Replaced by another item since it was listed: left as it is",
                         "Remplacé par un autre élément depuis son affichage : laissé tel quel");
}

QString ItemDelete::notPutBack(const std::string& name, int error, const std::string& now)
{
    return Lang::text("%1 could not be put back under its name (%2): it is now named %3",
                      "%1 n'a pas pu reprendre son nom (%2) : il s'appelle maintenant %3")
        .arg(VisibleText::path(name), SysError::fromErrno(error).message, VisibleText::path(now));
}

QString ItemDelete::replacedNotPutBack(int error, const std::string& now)
{
    return Lang::text("Replaced by another item since it was listed, which could not be put back under the name "
                      "(%1): it is now named %2",
                      "Remplacé par un autre élément depuis son affichage, qui n'a pas pu reprendre le nom (%1) : il "
                      "s'appelle maintenant %2")
        .arg(SysError::fromErrno(error).message, VisibleText::path(now));
}

QString ItemDelete::replacedLeftInTrash(const Platform::Trash::LeftInTrash& left)
{
    return Lang::text("Replaced by another item since it was listed, which went to the Trash and could not be put "
                      "back (%1): it is in the Trash as %2",
                      "Remplacé par un autre élément depuis son affichage, qui est parti à la corbeille et n'a pas pu "
                      "être remis en place (%1) : il s'y trouve sous %2")
        .arg(SysError::fromErrno(left.error).message, VisibleText::path(left.path));
}

QStringList ItemDelete::run(const std::string& folder, const std::vector<Item>& items, bool permanent,
                            const CancelToken& cancel, Progress& progress)
{
    QStringList lines;
    // The folder as the user reached it, opened once: every item is taken
    // from this very folder, whatever its path leads to later.
    const UniqueFd held(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!held) {
        const QString why = SysError::fromErrno(errno).message;
        for (const Item& item : items)
            lines << line(item.name, why);
        return lines;
    }
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + '/';
    for (const Item& item : items) {
        if (cancel.isCancelled())
            break;
        const std::string path = prefix + item.name;
        struct stat st {};
        if (::fstatat(held.get(), item.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            lines << line(item.name, SysError::fromErrno(errno).message);
        } else if (item.ino != 0 && uint64_t(st.st_ino) != item.ino) {
            lines << line(item.name, replacedError().message);
        } else if (permanent) {
            const Removal removal = removeForGood(held.get(), item.name, path, st, {&cancel, &progress.entries});
            const TreeRemove::Result& result = removal.result;
            const bool stopped = result.cancelled && !removal.replaced;
            std::string where = item.name;
            QString why;
            if (removal.replaced) {
                why = removal.leftAs.empty() ? replacedError().message
                                             : replacedNotPutBack(removal.putBackError, removal.leftAs);
            } else if (!result.ok() && !stopped) {
                where = result.failedAt.starts_with(prefix) ? result.failedAt.substr(prefix.size()) : item.name;
                why = result.failure().message;
            } else if (stopped && !removal.leftAs.empty()) {
                why = Lang::text("Deletion stopped", "Suppression arrêtée");
            }
            if (!removal.replaced && !removal.leftAs.empty())
                why += Lang::text("; ", " ; ") + notPutBack(item.name, removal.putBackError, removal.leftAs);
            if (!why.isEmpty())
                lines << line(where, why);
            if (stopped) {
                DirSizes::invalidate(path); // part of it is gone
                break;
            }
        } else {
            const Platform::Trash::Identity identity{st.st_dev, st.st_ino};
            Platform::Trash::LeftInTrash left;
            const int error = Platform::Trash::moveAt(held.get(), item.name, path, &identity, &left);
            if (error == Platform::Trash::kReplaced)
                lines << line(item.name, replacedError().message);
            else if (error == Platform::Trash::kReplacedLeftInTrash)
                lines << line(item.name, replacedLeftInTrash(left));
            else if (error != 0)
                lines << line(item.name, SysError::fromErrno(error).message);
        }
        DirSizes::invalidate(path);
        progress.items.fetch_add(1, std::memory_order_relaxed);
    }
    return lines;
}
