#pragma once

#include "core/Archives.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct archive_entry;
class ArchiveReader;

// Reads every header of an archive into a member list: later members replace
// earlier ones of the same path, deeper members imply their folders, and hard
// links take the size of the file they name. A link names the file its target
// names when the link is read (through any chain of links); a later member of
// the target's name is another file. The path index is an open-addressed table
// of entry numbers: one allocation for the whole table, none per member.
class ArchiveEntries {
public:
    void add(ArchiveReader& reader, archive_entry* header);
    bool empty() const { return entries_.empty() && symlinks_.empty(); }
    std::vector<Archives::Entry> finish();

private:
    static constexpr size_t none = SIZE_MAX;

    // Stores the entry and gives its index.
    size_t store(Archives::Entry entry);
    // The index of the entry of this path, or `none`.
    size_t find(std::string_view path, size_t hash) const;
    void index(size_t at, size_t hash);

    std::vector<Archives::Entry> entries_;
    std::vector<size_t> hashes_;  // each entry's path hash
    std::vector<uint32_t> slots_; // entry index + 1; 0 for a free slot
    std::string lastParent_;      // a folder known to be stored: members come grouped
    std::unordered_set<std::string> symlinks_;
    // Files that some hard link names: entry index -> file, and each file's size
    // (that of the last member that carried its data). Entries not here are
    // files of their own.
    std::unordered_map<size_t, size_t> fileOf_;
    std::vector<int64_t> fileSize_;
};
