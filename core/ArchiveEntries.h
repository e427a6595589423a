#pragma once

#include "core/Archives.h"

#include <deque>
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
// the target's name is another file. Entries live in a deque, which never
// moves them, so the index can key on views of their paths.
class ArchiveEntries {
public:
    void add(ArchiveReader& reader, archive_entry* header);
    bool empty() const { return entries_.empty() && symlinks_.empty(); }
    std::vector<Archives::Entry> finish();

private:
    // Stores the entry and gives its index.
    size_t store(Archives::Entry entry);

    std::deque<Archives::Entry> entries_;
    std::unordered_map<std::string_view, size_t> index_;
    std::unordered_set<std::string> symlinks_;
    // Files that some hard link names: entry index -> file, and each file's size
    // (that of the last member that carried its data). Entries not here are
    // files of their own.
    std::unordered_map<size_t, size_t> fileOf_;
    std::vector<int64_t> fileSize_;
};
