#include "core/LocalZone.h"

#include <cstdlib>

namespace {

constexpr std::string_view pinnedValue = ":/etc/localtime";
bool pinned = false;

} // namespace

void LocalZone::pin()
{
    if (std::getenv("TZ"))
        return;
    // A missing zone file means UTC, with TZ unset or set to it alike.
    pinned = ::setenv("TZ", pinnedValue.data(), 0) == 0;
}

std::string_view LocalZone::pinnedEntry()
{
    static constexpr std::string_view entry = "TZ=:/etc/localtime";
    return pinned ? entry : std::string_view();
}
