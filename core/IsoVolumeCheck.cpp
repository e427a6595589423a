#include "core/IsoVolumeCheck.h"

#include <algorithm>
#include <cstring>

namespace {

uint32_t le32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

} // namespace

bool IsoVolumeCheck::soundDescriptor() const
{
    const unsigned char* d = sector_.data();
    // Primary (1) and supplementary (2) descriptors carry a root folder record.
    if (std::memcmp(d + 1, "CD001", 5) != 0 || (d[0] != 1 && d[0] != 2))
        return true;
    const uint64_t volume = uint64_t(le32(d + 80)) * le16(d + 128);
    const uint64_t root = le32(d + 156 + 10);
    return root <= volume;
}

bool IsoVolumeCheck::sound(int64_t offset, const char* data, size_t size)
{
    while (!done_ && size > 0) {
        const int64_t at = kFirst + int64_t(index_) * kSector + filled_; // the next byte wanted
        const int64_t end = offset + int64_t(size);
        if (end <= at)
            return true;
        if (offset > at) {
            // A gap (the reader skipped ahead): the descriptors are not all seen.
            done_ = true;
            return true;
        }
        const int64_t from = at - offset;
        const int64_t take = std::min<int64_t>(kSector - filled_, end - at);
        std::memcpy(sector_.data() + filled_, data + from, size_t(take));
        filled_ += take;
        if (filled_ < kSector)
            return true;
        if (!soundDescriptor())
            return false;
        // A terminator, or anything but a descriptor, ends the set.
        done_ = sector_[0] == 255 || std::memcmp(sector_.data() + 1, "CD001", 5) != 0 || ++index_ == kDescriptors;
        filled_ = 0;
        offset = at + take;
        data += from + take;
        size -= size_t(from + take);
    }
    return true;
}
