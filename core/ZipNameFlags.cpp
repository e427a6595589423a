#include "core/ZipNameFlags.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t endSignature = 0x06054b50;
constexpr uint32_t end64Signature = 0x06064b50;
constexpr uint32_t locator64Signature = 0x07064b50;
constexpr uint32_t entrySignature = 0x02014b50;
constexpr size_t endSize = 22;
constexpr size_t locatorSize = 20;
constexpr size_t end64Size = 56;
constexpr size_t entrySize = 46;
constexpr size_t maxComment = 65535;
constexpr uint64_t maxDirectory = uint64_t(512) << 20;
constexpr uint16_t utf8Flag = 0x0800;

uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const unsigned char* p) { return uint32_t(le16(p)) | uint32_t(le16(p + 2)) << 16; }
uint64_t le64(const unsigned char* p) { return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32; }

bool readAt(int fd, void* buffer, size_t size, uint64_t offset)
{
    auto* out = static_cast<char*>(buffer);
    while (size > 0) {
        const ssize_t n = ::pread(fd, out, size, off_t(offset));
        if (n <= 0)
            return false;
        out += n;
        size -= size_t(n);
        offset += uint64_t(n);
    }
    return true;
}

// Where the central directory lies: between `offset` and `offset + size`, which
// the checks below keep before the record that describes it.
struct Directory {
    uint64_t offset = 0;
    uint64_t size = 0;
};

// Finds the central directory from the end records. None for a record that
// spans disks, or one whose directory would lie past the records themselves:
// every count and offset here is the file's own claim.
std::optional<Directory> locate(int fd, uint64_t fileSize)
{
    const uint64_t tailSize = std::min<uint64_t>(fileSize, endSize + maxComment);
    std::vector<unsigned char> tail(tailSize);
    if (!readAt(fd, tail.data(), tail.size(), fileSize - tailSize))
        return std::nullopt;
    // The end record is the last one whose signature is found from the back.
    size_t at = tail.size() - endSize + 1;
    do {
        --at;
    } while (at > 0 && le32(&tail[at]) != endSignature);
    if (le32(&tail[at]) != endSignature)
        return std::nullopt;
    const unsigned char* end = &tail[at];
    const uint64_t endAt = fileSize - tailSize + at;
    // This disk, the directory's disk, and the counts on this disk and in all:
    // a single-file zip has 0, 0 and two equal counts (0xffff: see zip64).
    const uint16_t disk = le16(end + 4), directoryDisk = le16(end + 6);
    const uint16_t here = le16(end + 8), total = le16(end + 10);
    if ((disk != 0 && disk != 0xffff) || (directoryDisk != 0 && directoryDisk != 0xffff) || here != total)
        return std::nullopt;
    Directory found{le32(end + 16), le32(end + 12)};
    uint64_t limit = endAt; // the directory ends where the records begin
    if (found.offset == 0xffffffff || found.size == 0xffffffff || disk == 0xffff || directoryDisk == 0xffff
        || total == 0xffff) {
        unsigned char locator[locatorSize];
        if (endAt < locatorSize || !readAt(fd, locator, sizeof locator, endAt - locatorSize)
            || le32(locator) != locator64Signature)
            return std::nullopt;
        // The locator's disk of the zip64 record and its count of disks.
        if (le32(locator + 4) != 0 || le32(locator + 16) > 1)
            return std::nullopt;
        const uint64_t end64At = le64(locator + 8);
        limit = endAt - locatorSize;
        if (end64At > limit || limit - end64At < end64Size)
            return std::nullopt;
        unsigned char end64[end64Size];
        if (!readAt(fd, end64, sizeof end64, end64At) || le32(end64) != end64Signature)
            return std::nullopt;
        if (le32(end64 + 16) != 0 || le32(end64 + 20) != 0 || le64(end64 + 24) != le64(end64 + 32))
            return std::nullopt;
        found = Directory{le64(end64 + 48), le64(end64 + 40)};
        limit = end64At;
    }
    // Compared without a sum that could wrap around.
    if (found.offset > limit || found.size > limit - found.offset || found.size > maxDirectory)
        return std::nullopt;
    return found;
}

// The central directory's bytes, read whole; none when it cannot be found.
std::optional<std::vector<unsigned char>> readDirectory(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < off_t(endSize))
        return std::nullopt;
    const std::optional<Directory> where = locate(fd, uint64_t(st.st_size));
    if (!where || where->size < entrySize)
        return std::nullopt;
    std::vector<unsigned char> directory(where->size);
    if (!readAt(fd, directory.data(), directory.size(), where->offset))
        return std::nullopt;
    return directory;
}

// Calls `visit(offset, name, flagged)` for each entry, in the directory's order,
// stopping at the first entry that does not fit.
template <typename Visit>
void walk(const std::vector<unsigned char>& directory, Visit&& visit)
{
    const size_t size = directory.size();
    for (size_t p = 0; size - p >= entrySize && le32(&directory[p]) == entrySignature;) {
        const unsigned char* entry = &directory[p];
        const size_t nameLength = le16(entry + 28);
        const size_t extraLength = le16(entry + 30);
        const size_t commentLength = le16(entry + 32);
        if (size - p - entrySize < nameLength + extraLength)
            break;
        const std::string_view name(reinterpret_cast<const char*>(entry + entrySize), nameLength);
        uint64_t offset = le32(entry + 42);
        if (offset == 0xffffffff) {
            // The zip64 extra field holds the sizes that overflowed, then the offset.
            const unsigned char* extra = entry + entrySize + nameLength;
            for (size_t e = 0; extraLength - e >= 4;) {
                const size_t length = le16(extra + e + 2);
                if (length > extraLength - e - 4)
                    break; // a field longer than what is left of the block ends it
                if (le16(extra + e) == 0x0001) {
                    size_t field = e + 4;
                    if (le32(entry + 24) == 0xffffffff)
                        field += 8;
                    if (le32(entry + 20) == 0xffffffff)
                        field += 8;
                    if (field + 8 <= e + 4 + length)
                        offset = le64(extra + field);
                }
                e += 4 + length;
            }
        }
        visit(offset, name, (le16(entry + 8) & utf8Flag) != 0);
        if (size - p - entrySize - nameLength - extraLength < commentLength)
            break;
        p += entrySize + nameLength + extraLength + commentLength;
    }
}

} // namespace

ZipNameFlags::ZipNameFlags(int fd)
{
    const std::optional<std::vector<unsigned char>> directory = readDirectory(fd);
    if (!directory)
        return;
    // One look for a flagged name holding "\"; the usual zip has none and
    // costs no more than this pass.
    bool any = false;
    walk(*directory, [&any](uint64_t, std::string_view name, bool flagged) {
        any = any || (flagged && name.find('\\') != std::string_view::npos);
    });
    if (!any)
        return;
    struct Central {
        uint64_t offset = 0;
        std::string_view name; // into `directory`
        bool flagged = false;
    };
    std::vector<Central> all;
    walk(*directory, [&all](uint64_t offset, std::string_view name, bool flagged) { all.push_back({offset, name, flagged}); });
    // libarchive reads the members in the order of their data in the file.
    std::stable_sort(all.begin(), all.end(), [](const Central& a, const Central& b) { return a.offset < b.offset; });
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].flagged && all[i].name.find('\\') != std::string_view::npos)
            names_.push_back(Name{i, std::string(all[i].name)});
}

std::optional<std::vector<std::string>> ZipNameFlags::memberNames(int fd)
{
    const std::optional<std::vector<unsigned char>> directory = readDirectory(fd);
    if (!directory)
        return std::nullopt;
    std::vector<std::string> names;
    walk(*directory, [&names](uint64_t, std::string_view name, bool flagged) {
        std::string shown(name);
        if (!flagged)
            std::replace(shown.begin(), shown.end(), '\\', '/');
        names.push_back(std::move(shown));
    });
    return names;
}

std::optional<std::string> ZipNameFlags::storedName(size_t index, const std::string& shown) const
{
    const auto found = std::lower_bound(names_.begin(), names_.end(), index,
                                        [](const Name& name, size_t at) { return name.index < at; });
    if (found == names_.end() || found->index != index)
        return std::nullopt;
    std::string converted = found->stored;
    std::replace(converted.begin(), converted.end(), '\\', '/');
    // A name that does not match is another member: libarchive's name stands.
    if (converted != shown)
        return std::nullopt;
    return found->stored;
}
