#pragma once

#include <functional>
#include <string>

// Renames one item inside its own folder without ever replacing another item.
// The name is taken with renameat2(RENAME_NOREPLACE), so an item that appears
// under the new name meanwhile is never overwritten. An entry found under the
// new name counts as the item itself only when it is the same file (device and
// inode) and the names differ only in letter case: a volume that ignores case
// then gets the new spelling through a visible temporary name beside it
// ("tarvelo-ren-XXXXXXXX-NAME", carrying the old name), which is what a kill
// between the two steps leaves.
class ItemRename {
public:
    enum class Outcome { renamed, exists, failed };
    struct Result {
        Outcome outcome = Outcome::failed;
        std::string path; // the item's new path when renamed
        int error = 0;    // errno when failed
        // Not renamed, and not back under its old name either (the name was
        // taken meanwhile): where the item is now, and why it could not go back.
        std::string leftAt;
        int putBackError = 0;
    };

    // `path`: the item; `newName`: a bare name (no "/").
    static Result run(const std::string& path, const std::string& newName);

    // Whether two names are equal once ASCII letters are lowercased.
    static bool sameIgnoringCase(const std::string& a, const std::string& b);

    // The start of the temporary name, shared with the batch rename.
    static constexpr const char* kTemporaryPrefix = "tarvelo-ren-";

    // Test seam: called with the item's temporary path between the two steps
    // of a change of letter case alone.
    static inline std::function<void(const std::string& path)> betweenSteps;
};
