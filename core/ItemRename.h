#pragma once

#include <string>

// Renames one item inside its own folder without ever replacing another item.
// The name is taken with renameat2(RENAME_NOREPLACE), so an item that appears
// under the new name meanwhile is never overwritten. An entry found under the
// new name counts as the item itself only when it is the same file (device and
// inode) and the names differ only in letter case: a volume that ignores case
// then gets the new spelling through a temporary name.
class ItemRename {
public:
    enum class Outcome { renamed, exists, failed };
    struct Result {
        Outcome outcome = Outcome::failed;
        std::string path; // the item's new path when renamed
        int error = 0;    // errno when failed
    };

    // `path`: the item; `newName`: a bare name (no "/").
    static Result run(const std::string& path, const std::string& newName);

    // Whether two names are equal once ASCII letters are lowercased.
    static bool sameIgnoringCase(const std::string& a, const std::string& b);
};
