#pragma once

#include "core/ItemRename.h"
#include "core/SysError.h"
#include "platform/CancelToken.h"
#include "tools/RenameItem.h"
#include "tools/RenameRule.h"

#include <functional>
#include <string>
#include <vector>

// Computes new names for a list of items from one rule and renames them on disk
// in their own folders, never replacing anything and undoing everything on the
// first failure. No user interface; any thread.
namespace BatchRename {

// Whether names in this folder that differ only in letter case are one name.
using FoldsCase = std::function<bool(const std::string& folder)>;

// Writes newName and error of every item. Reads the disk only to look at
// targets, at each folder once (which folder it is and whether its file system
// folds letter case) and, once, at items whose identity is not known yet.
// `foldsCase` stands in for the file system's own rule when given.
void preview(std::vector<RenameItem>& items, const RenameRule& rule, const FoldsCase& foldsCase = {});

// Renames every changed, error-free item as the last preview left it and
// returns how many moved (0 without touching the disk when none). Items whose
// new names are other items' old names wait for those to leave; a cycle of
// names (a swap) goes through one temporary name. On a failure every move made
// so far is undone in reverse order and the error is thrown. Once `stop` is
// cancelled the renaming ends before its next move that leaves no item under a
// temporary name, keeps what it did and throws Stopped.
int64_t apply(const std::vector<RenameItem>& items, const CancelToken* stop = nullptr);

// A name a file may take: not empty, under 256 bytes, no "/", not "." or "..",
// no control character (NUL included) and no line or paragraph separator.
bool validName(const std::string& name);

// The start of a temporary name: this, 8 hexadecimal digits, "-" and the
// item's old name (shortened to fit), a visible name beside the others.
inline constexpr const char* tempPrefix = ItemRename::kTemporaryPrefix;

// What apply throws. `message` says why it stopped and, when the undo itself
// failed for some items, names each of them with the name it has now.
struct Failure : SysError {
    struct NotRestored {
        std::string path;    // where the item was before apply
        std::string nowPath; // where it is now
    };
    std::vector<NotRestored> notRestored;

    Failure(QString message, int code, std::vector<NotRestored> left)
        : SysError(std::move(message), code), notRestored(std::move(left))
    {
    }
};

// What apply throws when it was stopped: the items now under their new names,
// by their old paths, in the order they moved. Every other changed item kept
// its old name.
struct Stopped {
    std::vector<std::string> renamed;
};

} // namespace BatchRename
