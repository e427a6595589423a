#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// The mounted file systems of this process, read from /proc/self/mountinfo.
namespace MountTable {

// The file system type mounted with this device number ("proc", "ext4", ...), or
// empty when the device is not a mount of this process. The table is re-read at
// most once a second, so walks that cross many mounts cost one read.
std::string typeOfDevice(dev_t device);

// Parses one mountinfo text into its mounts, in the table's order.
struct Mount {
    dev_t device;
    std::string type;
    std::string mountPoint;
    std::string source; // the mounted device or share ("/dev/sda1", "//server/share")
};
std::vector<Mount> parse(const std::string& mountinfo);

} // namespace MountTable
