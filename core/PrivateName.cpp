#include "core/PrivateName.h"

#include "core/Timestamp.h"
#include "platform/Utf8Prefix.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <sys/random.h>
#include <unistd.h>

namespace PrivateName {

std::string make(std::string_view prefix, std::string_view name)
{
    const size_t tag = prefix.size() + 9; // the prefix, 8 hexadecimal digits, "-"
    if (name.size() > tag && name.starts_with(prefix) && name[tag - 1] == '-'
        && std::all_of(name.begin() + prefix.size(), name.begin() + tag - 1,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }))
        name.remove_prefix(tag);
    uint32_t random = 0;
    if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random)
        random = uint32_t(::getpid()) ^ uint32_t(Timestamp::now().ns);
    char digits[10];
    std::snprintf(digits, sizeof digits, "%08X-", random);
    const std::string start = std::string(prefix) + digits;
    return start + Platform::utf8Prefix(std::string(name), NAME_MAX - std::min<size_t>(start.size(), NAME_MAX));
}

} // namespace PrivateName
