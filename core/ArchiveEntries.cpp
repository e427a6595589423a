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
    entry.path = std::move(*path);
    if (entry.isDir || entry.special != Archives::Special::none || !ArchiveReader::hardlinkName(header)) {
        const size_t at = store(std::move(entry));
        if (!fileOf_.empty())
            fileOf_.erase(at); // a new file of its own under this name
        return;
    }
    const std::optional<std::string> target = ArchiveReader::cleanHardlink(header);
    // A link to something that is never listed is not listed either.
    if (!target || symlinks_.count(*target))
        return;
    const auto found = index_.find(*target);
    if (found == index_.end() || entries_[found->second].isDir
        || entries_[found->second].special != Archives::Special::none) {
        const size_t at = store(std::move(entry));
        if (!fileOf_.empty())
            fileOf_.erase(at);
        return;
    }
    const size_t targetAt = found->second;
    auto [known, added] = fileOf_.try_emplace(targetAt, fileSize_.size());
    if (added)
        fileSize_.push_back(entries_[targetAt].size);
    const size_t file = known->second;
    // cpio's newc stores a file's data with its last name, the others empty.
    if (entry.size > 0)
        fileSize_[file] = entry.size;
    const size_t at = store(std::move(entry));
    fileOf_[at] = file;
}

std::vector<Archives::Entry> ArchiveEntries::finish()
{
    for (const auto& [at, file] : fileOf_)
        entries_[at].size = fileSize_[file];
    return std::vector<Archives::Entry>(std::make_move_iterator(entries_.begin()),
                                        std::make_move_iterator(entries_.end()));
}

size_t ArchiveEntries::store(Archives::Entry entry)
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
    return at;
}
