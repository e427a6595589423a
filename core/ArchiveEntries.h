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
// links take the size of the data they share. Entries live in a deque, which
// never moves them, so the index can key on views of their paths.
class ArchiveEntries {
public:
    void add(ArchiveReader& reader, archive_entry* header);
    bool empty() const { return entries_.empty() && symlinks_.empty(); }
    std::vector<Archives::Entry> finish();

private:
    struct Link {
        std::string path;
        std::string target;
    };

    void store(Archives::Entry entry);
    Archives::Entry* fileAt(const std::string& path);
    void resolveLinkSizes();

    std::deque<Archives::Entry> entries_;
    std::unordered_map<std::string_view, size_t> index_;
    std::unordered_set<std::string> symlinks_;
    std::vector<Link> links_;
};
