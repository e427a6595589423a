#include "core/ZipNameFlags.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <vector>

namespace {

constexpr uint32_t endSignature = 0x06054b50;
constexpr uint32_t end64Signature = 0x06064b50;
constexpr uint32_t locator64Signature = 0x07064b50;
constexpr uint32_t entrySignature = 0x02014b50;
constexpr size_t endSize = 22;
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

} // namespace

ZipNameFlags::ZipNameFlags(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || uint64_t(st.st_size) < endSize)
        return;
    const uint64_t fileSize = uint64_t(st.st_size);
    const uint64_t tailSize = std::min<uint64_t>(fileSize, endSize + maxComment);
    std::vector<unsigned char> tail(tailSize);
    if (!readAt(fd, tail.data(), tail.size(), fileSize - tailSize))
        return;
    // The end record is the last one whose signature is found from the back.
    size_t at = tail.size() - endSize + 1;
    do {
        --at;
    } while (at > 0 && le32(&tail[at]) != endSignature);
    if (le32(&tail[at]) != endSignature)
        return;
    uint64_t directorySize = le32(&tail[at + 12]);
    uint64_t directoryOffset = le32(&tail[at + 16]);
    if (directoryOffset == 0xffffffff || directorySize == 0xffffffff) {
        const uint64_t endAt = fileSize - tailSize + at;
        unsigned char locator[20];
        if (endAt < 20 || !readAt(fd, locator, sizeof locator, endAt - 20) || le32(locator) != locator64Signature)
            return;
        unsigned char end64[56];
        if (!readAt(fd, end64, sizeof end64, le64(locator + 8)) || le32(end64) != end64Signature)
            return;
        directorySize = le64(end64 + 40);
        directoryOffset = le64(end64 + 48);
    }
    if (directorySize > maxDirectory || directoryOffset + directorySize > fileSize)
        return;
    std::vector<unsigned char> directory(directorySize);
    if (!readAt(fd, directory.data(), directory.size(), directoryOffset))
        return;
    struct Central {
        uint64_t offset = 0;
        std::string_view name; // into `directory`: nothing is copied unless needed
        bool flagged = false;
    };
    std::vector<Central> all;
    bool any = false;
    for (size_t p = 0; p + 46 <= directory.size() && le32(&directory[p]) == entrySignature;) {
        const size_t nameLength = le16(&directory[p + 28]);
        const size_t extraLength = le16(&directory[p + 30]);
        const size_t next = p + 46 + nameLength + extraLength + le16(&directory[p + 32]);
        if (p + 46 + nameLength + extraLength > directory.size())
            break;
        Central entry;
        entry.offset = le32(&directory[p + 42]);
        if (entry.offset == 0xffffffff) {
            // The zip64 extra field holds the sizes that overflowed, then the offset.
            const unsigned char* extra = &directory[p + 46 + nameLength];
            for (size_t e = 0; e + 4 <= extraLength;) {
                const size_t length = le16(extra + e + 2);
                if (le16(extra + e) == 0x0001 && e + 4 + length <= extraLength) {
                    size_t field = e + 4;
                    if (le32(&directory[p + 24]) == 0xffffffff)
                        field += 8;
                    if (le32(&directory[p + 20]) == 0xffffffff)
                        field += 8;
                    if (field + 8 <= e + 4 + length)
                        entry.offset = le64(extra + field);
                }
                e += 4 + length;
            }
        }
        entry.name = std::string_view(reinterpret_cast<const char*>(&directory[p + 46]), nameLength);
        entry.flagged = (le16(&directory[p + 8]) & utf8Flag) != 0;
        any = any || (entry.flagged && entry.name.find('\\') != std::string_view::npos);
        all.push_back(entry);
        p = next;
    }
    if (!any)
        return;
    std::stable_sort(all.begin(), all.end(), [](const Central& a, const Central& b) { return a.offset < b.offset; });
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].flagged && all[i].name.find('\\') != std::string_view::npos)
            names_.push_back(Name{i, std::string(all[i].name)});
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
