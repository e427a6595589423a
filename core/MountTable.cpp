/*
 * Turns the text of mountinfo into a list of mounts and answers which file system type a device
 * number has. Lookups share one cached table behind a mutex; it is read again when empty, when
 * older than a second, or when it lacks the device asked for.
 */
#include "core/MountTable.h"

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/sysmacros.h>

namespace MountTable {

namespace {

// mountinfo escapes space, tab, newline and backslash as octal.
std::string unescape(const std::string& field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // The backslash needs three octal digits after it: "My\040Disk" becomes "My Disk".
        // Anything else is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string octal = field.substr(i + 1, 3);
            if (octal.size() == 3 && octal.find_first_not_of("01234567") == std::string::npos) {
                out += char(std::stoi(octal, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

} // namespace

std::vector<Mount> parse(const std::string& mountinfo)
{
    std::vector<Mount> out;
    std::istringstream lines(mountinfo);
    std::string line;
    while (std::getline(lines, line)) {
        // id parent major:minor root mountpoint options [optional...] - type source superoptions
        std::istringstream fields(line);
        std::string id, parent, majmin, root, mountPoint;
        if (!(fields >> id >> parent >> majmin >> root >> mountPoint))
            continue;
        std::string token;
        // The number of optional fields varies from line to line, so the type can only be found
        // after the lone "-".
        while (fields >> token && token != "-") {
        }
        std::string type, source;
        if (!(fields >> type))
            continue;
        // A missing source is accepted and left empty; a missing type drops the line.
        fields >> source;
        const size_t colon = majmin.find(':');
        if (colon == std::string::npos)
            continue;
        // stoul throws on text that is no number or is too large; such a line is skipped and the
        // others are kept.
        try {
            const unsigned major = unsigned(std::stoul(majmin.substr(0, colon)));
            const unsigned minor = unsigned(std::stoul(majmin.substr(colon + 1)));
            out.push_back({makedev(major, minor), type, unescape(mountPoint), unescape(source)});
        } catch (...) {
            continue;
        }
    }
    return out;
}

std::string typeOfDevice(dev_t device)
{
    static std::mutex lock;
    static std::vector<Mount> mounts;
    static std::chrono::steady_clock::time_point readAt;
    std::lock_guard guard(lock);
    const auto now = std::chrono::steady_clock::now();
    auto reread = [&] {
        std::ifstream file("/proc/self/mountinfo");
        std::stringstream text;
        text << file.rdbuf();
        mounts = parse(text.str());
        readAt = now;
    };
    // Limits a call to one read of the table. A miss in a cached table leads to a read and a
    // second pass; a miss in a table just read ends the search. A device that stays unknown
    // therefore costs a read at each call, even within the second.
    bool fresh = false;
    if (mounts.empty() || now - readAt > std::chrono::seconds(1)) {
        reread();
        fresh = true;
    }
    for (int pass = 0; pass < 2; ++pass) {
        // Several mounts can share a device number; the first in the table answers.
        for (const Mount& m : mounts)
            if (m.device == device)
                return m.type;
        // A device the table does not know may have been mounted since it was read.
        if (fresh)
            break;
        reread();
        fresh = true;
    }
    return {};
}

} // namespace MountTable
