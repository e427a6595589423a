#pragma once

#include "core/FileItem.h"

#include <optional>
#include <string>

// The pane's use of the archive layer: where a virtual path enters an archive,
// and the listing of a folder inside one.
namespace ArchiveLookup {

struct Location {
    std::string archive; // the archive file
    std::string inner;   // the folder inside it; empty for its top level
};

std::optional<Location> split(const std::string& path);
std::optional<FileItems> list(const Location& location);

} // namespace ArchiveLookup
