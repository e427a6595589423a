/*
 * Decides from mount table text whether a path is on a network file system, without touching the
 * path itself. isRemote(path) picks the text, either the replacement set for tests or the system's
 * table, and the two-argument form finds the path's mount and checks its type.
 */
#include "pane/NetworkMounts.h"

#include "core/MountTable.h"

#include <array>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>

namespace {

// Guards overrideText, which is set and read from separate functions.
std::mutex overrideLock;
std::optional<std::string> overrideText;

// The match must end at a path separator: "/mnt/nas" holds "/mnt/nas/a" but not "/mnt/nas2".
bool under(const std::string& path, const std::string& mountPoint)
{
    if (mountPoint == "/")
        return true;
    return path.compare(0, mountPoint.size(), mountPoint) == 0
           && (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

} // namespace

namespace NetworkMounts {

bool isRemoteType(const std::string& type)
{
    // Types are compared whole, so a FUSE type that is not listed counts as local.
    static constexpr std::array<std::string_view, 17> remote{
        "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "9p", "ceph", "glusterfs", "lustre", "coda",
        "davfs", "fuse.sshfs", "fuse.davfs2", "fuse.gvfsd-fuse", "fuse.rclone"};
    for (std::string_view r : remote)
        if (type == r)
            return true;
    return false;
}

bool isRemote(const std::string& path, const std::string& mountinfo)
{
    // The longest mount point that holds the path is the one it lies on; a later
    // line for the same point is mounted over the earlier one.
    size_t bestLength = 0;
    // Stays false when no mount holds the path. With "/" on ext4 and "/mnt" on nfs, "/mnt/a" ends
    // up remote and "/home" local.
    bool remote = false;
    for (const MountTable::Mount& mount : MountTable::parse(mountinfo)) {
        if (under(path, mount.mountPoint) && mount.mountPoint.size() >= bestLength) {
            bestLength = mount.mountPoint.size();
            remote = isRemoteType(mount.type);
        }
    }
    return remote;
}

void useMountInfoForTesting(const std::string& mountinfo)
{
    std::lock_guard lock(overrideLock);
    overrideText = mountinfo;
}

void useSystemMountInfo()
{
    std::lock_guard lock(overrideLock);
    overrideText.reset();
}

bool isRemote(const std::string& path)
{
    {
        std::lock_guard lock(overrideLock);
        // The two-argument form takes no lock, so calling it with this one held cannot deadlock.
        if (overrideText)
            return isRemote(path, *overrideText);
    }
    std::ifstream file("/proc/self/mountinfo");
    // A table that can't be opened makes the path count as local.
    if (!file)
        return false;
    std::ostringstream text;
    text << file.rdbuf();
    return isRemote(path, text.str());
}

} // namespace NetworkMounts
