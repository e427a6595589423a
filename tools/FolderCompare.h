#pragma once

#include "platform/CancelToken.h"

#include <string>
#include <vector>

// One difference between two folder trees.
struct DiffItem {
    enum class Kind { onlyLeft, onlyRight, newerLeft, newerRight, differ, conflict };

    std::string rel; // path below both roots, components joined with "/"
    Kind kind = Kind::differ;
    bool isDir = false; // the item present on one side only is a folder

    bool operator==(const DiffItem&) const = default;
};

// Compares two folder trees by size and modification time (2 seconds of slack),
// and optionally by content. Runs on the caller's thread; changes nothing.
namespace FolderCompare {

// The differences in depth-first order: names of a folder in byte order, each
// folder present on both sides followed by what differs inside it. A folder
// present on one side only is one item. "Folders" are never entered through
// symbolic links. An empty list when the token is set before the call; an
// incomplete one when it is set during it (callers drop it).
std::vector<DiffItem> run(const std::string& left, const std::string& right, bool byContent,
                          const CancelTokenPtr& token);

// The outcome of reading two files whose sizes and dates agree: a file that can
// be read on one side only differs; when neither can be read (or the token was
// set meanwhile) nothing can be said.
enum class Contents { same, differ, neitherReadable };
Contents compareContents(const std::string& left, const std::string& right, const CancelTokenPtr& token);

} // namespace FolderCompare
