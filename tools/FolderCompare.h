#pragma once

#include "platform/CancelToken.h"
#include "platform/UniqueFd.h"

#include <QString>
#include <functional>
#include <string>
#include <utility>
#include <sys/stat.h>
#include <vector>

// One difference between two folder trees.
struct DiffItem {
    // `unreadable`: the item (a folder that could not be opened or listed, an
    // entry whose status or contents could not be read) on either side could not
    // be compared; `reason` says why.
    enum class Kind { onlyLeft, onlyRight, newerLeft, newerRight, differ, conflict, unreadable };

    DiffItem() = default;
    DiffItem(std::string rel_, Kind kind_, bool isDir_, bool special_ = false, QString reason_ = {})
        : rel(std::move(rel_)), kind(kind_), isDir(isDir_), special(special_), reason(std::move(reason_))
    {
    }

    std::string rel; // path below both roots, components joined with "/" (empty: the roots)
    Kind kind = Kind::differ;
    bool isDir = false; // the item present on one side only (or unreadable) is a folder
    // Kinds a sync takes (one side only, newer): the item it would copy is a
    // pipe, socket or device, which is never copied.
    bool special = false;
    QString reason; // unreadable: the system's text for the failure

    bool operator==(const DiffItem&) const = default;
};

// Compares two folder trees by size and modification time (2 seconds of slack),
// and optionally by content. Runs on the caller's thread; changes nothing.
namespace FolderCompare {

// The differences in depth-first order: names of a folder in byte order, each
// folder present on both sides followed by what differs inside it. A folder
// present on one side only is one item. Folders are reached one name at a time
// from descriptors of their parents, never through symbolic links, with a
// bounded number of descriptors open however deep the trees; what could not be
// read on either side is an `unreadable` item, and nothing is said of what lies
// below it. A root that does not exist counts as empty. An empty list when the
// token is set before the call; an incomplete one when it is set during it
// (callers drop it).
std::vector<DiffItem> run(const std::string& left, const std::string& right, bool byContent,
                          const CancelTokenPtr& token);

// The two roots of a comparison, opened once by the paths the caller gave
// (links in those paths followed) and held: the walk and the content reads
// start from these very folders, and a caller that keeps them can tell later
// whether a path still leads to what was compared.
struct Roots {
    UniqueFd left;  // O_PATH; not valid when the root could not be opened
    UniqueFd right;
    int leftError = 0; // errno of a root that could not be opened (ENOENT: it does not exist)
    int rightError = 0;
};
Roots openRoots(const std::string& left, const std::string& right);
// `run` from held roots; `left` and `right` are their paths, for the items' texts.
std::vector<DiffItem> run(const Roots& roots, const std::string& left, const std::string& right, bool byContent,
                          const CancelTokenPtr& token);
// Whether `path` leads now to the folder `held` holds (device and inode).
bool sameFolder(const std::string& path, int held);

// The outcome of reading two files whose sizes and dates agree. A regular file
// against a pipe or device differs; a side that cannot be opened or read makes
// the pair `unreadable` (its errno in `error`, 0 for a file that is no longer the
// one the walk met).
enum class Contents { same, differ, unreadable, cancelled };
struct ContentsResult {
    Contents contents = Contents::same;
    int error = 0;
};
// Reads `leftName` in the folder `leftDir` holds and `rightName` in `rightDir`
// (descriptors, O_PATH ones will do), each probed before it is opened and, with
// an expected status, refused when it is not that file.
ContentsResult compareContents(int leftDir, const char* leftName, const struct stat* leftExpected, int rightDir,
                               const char* rightName, const struct stat* rightExpected, const CancelTokenPtr& token);
// Test seam: called with the item's relative path just before a pair's contents
// are read (a test swaps a file there). Set it while no comparison runs.
inline std::function<void(const std::string& rel)> beforeContentRead;

} // namespace FolderCompare
