#include "core/FolderTimes.h"

#include "core/FolderChain.h"
#include "core/Sys.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace {

// Sets the modification time of the folder `fd` locates (an O_PATH descriptor),
// leaving its access time alone.
void setTime(int fd, int64_t mtime)
{
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(mtime), 0}};
    if (::utimensat(fd, "", times, AT_EMPTY_PATH) == 0 || errno != EINVAL)
        return;
    // Kernels before 5.8 take no empty path here; the descriptor's own link in
    // /proc names the same folder.
    ::utimensat(AT_FDCWD, ("/proc/self/fd/" + std::to_string(fd)).c_str(), times, 0);
}

} // namespace

void FolderTimes::note(const std::string& relative, std::optional<int64_t> mtime)
{
    if (mtime)
        times_[relative] = *mtime;
    else
        times_.erase(relative);
}

void FolderTimes::apply(FolderChain& folders, const std::string& to)
{
    // In reverse order a folder's children ("a/b") come before it ("a").
    for (auto it = times_.rbegin(); it != times_.rend(); ++it) {
        try {
            setTime(folders.open(it->first.empty() ? to : Sys::join(to, it->first), to.size()), it->second);
        } catch (const SysError&) {
            // Replaced or gone since it was made: nothing of ours to date.
        }
    }
    times_.clear();
}
