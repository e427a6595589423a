/*
 * Turns archive headers, fed one at a time in archive order, into a flat list with one entry per
 * path. Each header goes through add, which sets symbolic links apart and hands the rest to store,
 * where a known path is overwritten and a new one appended along with its missing parent folders.
 * Entries never change position, so an index can key both the hash table and the hard-link maps.
 * Sizes of linked files stay provisional until finish, which must come last because it moves the
 * list out.
 */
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
    const size_t targetAt = find(*target, std::hash<std::string_view>{}(*target));
    if (targetAt == none || entries_[targetAt].isDir || entries_[targetAt].special != Archives::Special::none) {
        const size_t at = store(std::move(entry));
        if (!fileOf_.empty())
            fileOf_.erase(at);
        return;
    }
    // The first link to a file gives it a number: a link at entry 4 to entry 3 sets fileOf_[3] =
    // 0, then fileOf_[4] = 0. A later link to entry 4 finds 0 as well, so chains need no walking.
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
    // Done only now, since a later link may have brought the data and changed the size for all
    // names of the file.
    for (const auto& [at, file] : fileOf_)
        entries_[at].size = fileSize_[file];
    return std::move(entries_);
}

size_t ArchiveEntries::find(std::string_view path, size_t hash) const
{
    if (slots_.empty())
        return none;
    // The table size is 1024 doubled some number of times, so the mask stands in for a modulo.
    const size_t mask = slots_.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const uint32_t held = slots_[slot];
        if (held == 0)
            return none;
        if (hashes_[held - 1] == hash && entries_[held - 1].path == path)
            return held - 1;
    }
}

void ArchiveEntries::index(size_t at, size_t hash)
{
    // Kept at most half full, so a probe ends soon on a free slot.
    if ((at + 1) * 2 > slots_.size()) {
        // Entry 512 needs 1026 slots, so 1024 grow to 2048. The stored hashes refill the table
        // without hashing paths again, and these nested calls cannot trigger growth.
        slots_.assign(std::max<size_t>(1024, slots_.size() * 2), 0);
        for (size_t i = 0; i < at; ++i)
            index(i, hashes_[i]);
    }
    const size_t mask = slots_.size() - 1;
    size_t slot = hash & mask;
    while (slots_[slot] != 0)
        slot = (slot + 1) & mask;
    slots_[slot] = uint32_t(at + 1);
}

size_t ArchiveEntries::store(Archives::Entry entry)
{
    const std::hash<std::string_view> hasher;
    const size_t hash = hasher(entry.path);
    size_t at = find(entry.path, hash);
    if (at != none) {
        // The path and its hash stay as they are, so the index needs no update.
        Archives::Entry& held = entries_[at];
        held.isDir = entry.isDir;
        held.special = entry.special;
        held.size = entry.size;
        held.date = entry.date;
    } else {
        at = entries_.size();
        entries_.push_back(std::move(entry));
        hashes_.push_back(hash);
        index(at, hash);
    }
    // The folders the path implies, up to the first one already stored. The
    // views below are into a copy: storing may move the entries.
    const std::string_view parent = parentOf(entries_[at].path);
    if (parent.empty() || parent == lastParent_)
        return at;
    const std::string first(parent);
    // For "a/b/c" this adds "a/b", then "a". It can stop at a stored path because the ancestors of
    // that path were stored along with it.
    for (std::string_view up = first; !up.empty(); up = parentOf(up)) {
        const size_t upHash = hasher(up);
        if (find(up, upHash) != none)
            break;
        entries_.push_back(Archives::Entry{std::string(up), true, Archives::Special::none, -1, Timestamp::none()});
        hashes_.push_back(upHash);
        index(entries_.size() - 1, upHash);
    }
    lastParent_ = first;
    return at;
}
