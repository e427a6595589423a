#include "core/ArchiveEntries.h"

#include "core/ArchiveReader.h"

#include <algorithm>
#include <archive_entry.h>
#include <iterator>

namespace {

std::string_view parentOf(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

} // namespace

void ArchiveEntries::add(ArchiveReader& reader, archive_entry* header)
{
    std::optional<std::string> path = reader.cleanName(header);
    if (!path)
        return;
    const ArchiveReader::Type type = ArchiveReader::type(header);
    if (type == ArchiveReader::Type::symlink) {
        symlinks_.insert(*path);
        return;
    }
    Archives::Entry entry;
    entry.isDir = type == ArchiveReader::Type::folder;
    switch (type) {
    case ArchiveReader::Type::fifo: entry.special = Archives::Special::fifo; break;
    case ArchiveReader::Type::characterDevice: entry.special = Archives::Special::characterDevice; break;
    case ArchiveReader::Type::blockDevice: entry.special = Archives::Special::blockDevice; break;
    case ArchiveReader::Type::socket: entry.special = Archives::Special::socket; break;
    default: break;
    }
    entry.size = entry.isDir ? -1 : entry.special != Archives::Special::none ? 0 : int64_t(archive_entry_size(header));
    entry.date = Timestamp::fromSeconds(int64_t(archive_entry_mtime(header)));
    if (!entry.isDir && entry.special == Archives::Special::none) {
        if (ArchiveReader::hardlinkName(header)) {
            std::optional<std::string> cleanTarget = ArchiveReader::cleanHardlink(header);
            // A link to something that is never listed is not listed either.
            if (!cleanTarget || symlinks_.count(*cleanTarget))
                return;
            links_.push_back({*path, std::move(*cleanTarget)});
        }
    }
    entry.path = std::move(*path);
    store(std::move(entry));
}

std::vector<Archives::Entry> ArchiveEntries::finish()
{
    resolveLinkSizes();
    return std::vector<Archives::Entry>(std::make_move_iterator(entries_.begin()),
                                        std::make_move_iterator(entries_.end()));
}

void ArchiveEntries::store(Archives::Entry entry)
{
    size_t at;
    const auto found = index_.find(entry.path);
    if (found != index_.end()) {
        // The held path keeps its buffer, which the index points into.
        at = found->second;
        Archives::Entry& held = entries_[at];
        held.isDir = entry.isDir;
        held.special = entry.special;
        held.size = entry.size;
        held.date = entry.date;
    } else {
        at = entries_.size();
        entries_.push_back(std::move(entry));
        index_.emplace(entries_.back().path, at);
    }
    std::string_view parent = parentOf(entries_[at].path);
    while (!parent.empty() && !index_.count(parent)) {
        entries_.push_back(Archives::Entry{std::string(parent), true, Archives::Special::none, -1, Timestamp::none()});
        index_.emplace(entries_.back().path, entries_.size() - 1);
        parent = parentOf(parent);
    }
}

Archives::Entry* ArchiveEntries::fileAt(const std::string& path)
{
    const auto found = index_.find(path);
    return found == index_.end() || entries_[found->second].isDir ? nullptr : &entries_[found->second];
}

// Tar and pax store a hard link's data once, with its first name; cpio's newc
// stores it with the last. Every name of the group gets that size.
void ArchiveEntries::resolveLinkSizes()
{
    std::unordered_map<std::string, int64_t> groupSize;
    for (const Link& link : links_) {
        int64_t& size = groupSize[link.target];
        for (const std::string* path : {&link.path, &link.target})
            if (const Archives::Entry* entry = fileAt(*path))
                size = std::max(size, entry->size);
    }
    for (const Link& link : links_) {
        const int64_t size = groupSize[link.target];
        for (const std::string* path : {&link.path, &link.target})
            if (Archives::Entry* entry = fileAt(*path); entry && entry->size <= 0)
                entry->size = size;
    }
}
