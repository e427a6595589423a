#include "pane/SizeLookup.h"

#if __has_include("core/DirSizes.h")
#include "core/DirSizes.h"
#define TARVELO_HAS_DIRSIZES 1
#endif

namespace SizeLookup {

#ifdef TARVELO_HAS_DIRSIZES

std::optional<Info> get(const std::string& path)
{
    const DirSizePtr size = DirSizes::get(path);
    if (!size)
        return std::nullopt;
    // Completion first (acquire), so a complete entry shows its final counts.
    const bool complete = size->isComplete();
    return Info{size->bytes.load(std::memory_order_relaxed), size->files.load(std::memory_order_relaxed),
                size->folders.load(std::memory_order_relaxed), complete};
}

void compute(const std::vector<std::string>& folders, bool force, const CancelTokenPtr& token,
             const std::function<void(const std::string&, bool)>& report)
{
    DirSizes::compute(folders, force, token,
                      [&](const std::string& folder, const DirSizePtr& size) { report(folder, size->isComplete()); });
}

#else

// Until the folder-size cache is built into this tree, no folder has a size.
std::optional<Info> get(const std::string&) { return std::nullopt; }

void compute(const std::vector<std::string>&, bool, const CancelTokenPtr&,
             const std::function<void(const std::string&, bool)>&)
{
}

#endif

int64_t bytes(const std::string& path)
{
    const std::optional<Info> info = get(path);
    return info ? info->bytes : -1;
}

} // namespace SizeLookup
