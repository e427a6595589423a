#include "pane/ArchiveLookup.h"

#if __has_include("core/Archives.h")
#include "core/Archives.h"
#define TARVELO_HAS_ARCHIVES 1
#endif

namespace ArchiveLookup {

#ifdef TARVELO_HAS_ARCHIVES

std::optional<Location> split(const std::string& path)
{
    const std::optional<Archives::Location> found = Archives::split(path);
    if (!found)
        return std::nullopt;
    return Location{found->archive, found->inner};
}

std::optional<FileItems> list(const Location& location) { return Archives::list(location.archive, location.inner); }

#else

// Until the archive layer is built into this tree, no path enters an archive.
std::optional<Location> split(const std::string&) { return std::nullopt; }
std::optional<FileItems> list(const Location&) { return std::nullopt; }

#endif

} // namespace ArchiveLookup
