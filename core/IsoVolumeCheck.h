#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Watches the bytes handed to the archive reader for the volume descriptors of
// an ISO 9660 image (2048-byte sectors from sector 16 on). The reader allocates
// the root folder's size, as a descriptor gives it, before it reads the folder:
// a root folder larger than the whole volume is damage, refused before that.
class IsoVolumeCheck {
public:
    // The bytes [offset, offset + size) of the stream; false once a descriptor
    // seen whole names a root folder larger than its volume.
    bool sound(int64_t offset, const char* data, size_t size);

private:
    static constexpr int64_t kSector = 2048;
    static constexpr int64_t kFirst = 16 * kSector; // the first volume descriptor
    static constexpr int kDescriptors = 16;         // looked at, at most
    bool soundDescriptor() const;

    std::array<unsigned char, kSector> sector_{};
    int64_t filled_ = 0; // bytes of the current descriptor held
    int index_ = 0;      // which descriptor is being gathered
    bool done_ = false;
};
