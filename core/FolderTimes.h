#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

class FolderChain;

// The dates of the folders an extraction makes, set once everything is written:
// each file written into a folder moves the folder's own date, so it is set last.
class FolderTimes {
public:
    // The folder `relative` below the target gets `mtime` (seconds since 1970,
    // 0 and earlier included); a later member of the same folder replaces it,
    // and one without a date leaves the folder the time it was made.
    void note(const std::string& relative, std::optional<int64_t> mtime);

    // Sets every noted folder's date through the descriptor `folders` opens for
    // it below `to` (never by a path looked up again), children before their
    // parents. A folder that cannot be reached keeps its date, as a file's does.
    void apply(FolderChain& folders, const std::string& to);

private:
    std::map<std::string, int64_t> times_;
};
