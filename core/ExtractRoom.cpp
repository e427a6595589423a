/*
 * Adds up the sizes announced below chosen folders and reads the free space to hold against them,
 * both capped at INT64_MAX.
 */
#include "core/ExtractRoom.h"

#include <algorithm>
#include <limits>
#include <sys/statvfs.h>

namespace ExtractRoom {

int64_t add(int64_t a, int64_t b)
{
    a = std::max<int64_t>(a, 0);
    b = std::max<int64_t>(b, 0);
    // Tested by subtraction, since a + b itself could overflow, which is undefined for signed
    // integers.
    return a > std::numeric_limits<int64_t>::max() - b ? std::numeric_limits<int64_t>::max() : a + b;
}

int64_t below(const std::vector<Archives::Entry>& entries, const std::vector<std::string>& folders)
{
    int64_t total = 0;
    for (const Archives::Entry& entry : entries) {
        if (entry.isDir || entry.special != Archives::Special::none)
            continue;
        // With folder "a", "a/b" counts but "a" and "ab/c" do not; the break counts a file once
        // when folders nest.
        for (const std::string& folder : folders)
            if (entry.path.size() > folder.size() && entry.path.compare(0, folder.size(), folder) == 0
                && entry.path[folder.size()] == '/') {
                total = add(total, entry.size);
                break;
            }
    }
    return total;
}

std::optional<int64_t> freeBytes(const std::string& path)
{
    struct statvfs fs {};
    if (::statvfs(path.c_str(), &fs) != 0)
        return std::nullopt;
    // statvfs counts blocks in f_frsize units; f_bsize stands in when that is zero.
    const unsigned long long unit = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
    const unsigned long long blocks = fs.f_bavail;
    const auto most = static_cast<unsigned long long>(std::numeric_limits<int64_t>::max());
    if (unit != 0 && blocks > most / unit)
        return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(blocks * unit);
}

} // namespace ExtractRoom
