#include "core/ItemDelete.h"

#include "core/DirSizes.h"
#include "core/VisibleText.h"
#include "core/Sys.h"
#include "core/TreeRemove.h"
#include "platform/Trash.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// A name shown on one line, its controls made visible.
QString line(const std::string& name, const QString& why) { return VisibleText::path(name) + QStringLiteral(" : ") + why; }

} // namespace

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
            const TreeRemove::Result result
                = TreeRemove::runAt(held.get(), item.name, path, {&cancel, &progress.entries});
            if (result.cancelled) {
                DirSizes::invalidate(path); // part of it is gone
                break;
            }
            if (!result.ok()) {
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
