#include "core/ItemDelete.h"

#include "core/DirSizes.h"
#include "core/FolderNames.h"
#include "core/Sys.h"
#include "core/Timestamp.h"
#include "core/TreeRemove.h"
#include "core/VisibleText.h"
#include "platform/Trash.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <cstdio>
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

// A hidden name no user or program picks, for an item on its way out.
std::string asideName()
{
    uint64_t random = 0;
    if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random)
        random = uint64_t(::getpid()) << 32 ^ uint64_t(Timestamp::now().ns);
    char name[40];
    std::snprintf(name, sizeof name, ".tarvelo-deleting-%016llx", static_cast<unsigned long long>(random));
    return name;
}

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
        aside = asideName();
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
        // A file system that cannot rename without replacing: the item is
        // worked on under its own name, still through its descriptor.
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return fail(errno, path);
    }
    const std::string& current = isAside ? aside : name;
    // Puts back what was taken aside; where the name was taken meanwhile, the
    // failure names where the item now is.
    const auto putBack = [&] {
        if (isAside && ::renameat2(folder, aside.c_str(), folder, name.c_str(), RENAME_NOREPLACE) != 0) {
            out.result.error = out.result.error ? out.result.error : errno;
            out.result.otherVolume = false;
            out.result.failedAt = Sys::join(Sys::parent(path), aside);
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
    if (::fstatat(folder, current.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !sameItem(now, st)) {
        out.replaced = true;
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
            if (removal.replaced) {
                lines << line(item.name, replacedError().message);
            } else if (result.cancelled) {
                DirSizes::invalidate(path); // part of it is gone
                break;
            } else if (!result.ok()) {
                const std::string where = result.failedAt.starts_with(prefix) ? result.failedAt.substr(prefix.size())
                                                                              : item.name;
                lines << line(where, result.failure().message);
            }
        } else {
            const Platform::Trash::Identity identity{st.st_dev, st.st_ino};
            const int error = Platform::Trash::moveAt(held.get(), item.name, path, &identity);
            if (error == Platform::Trash::kReplaced)
                lines << line(item.name, replacedError().message);
            else if (error != 0)
                lines << line(item.name, SysError::fromErrno(error).message);
        }
        DirSizes::invalidate(path);
        progress.items.fetch_add(1, std::memory_order_relaxed);
    }
    return lines;
}
