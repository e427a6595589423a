/*
 * Builds a file name from a prefix, a random number and as much of the item's own name as fits.
 */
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
    uint32_t random = 0;
    if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random)
        random = uint32_t(::getpid()) ^ uint32_t(Timestamp::now().ns);
    char digits[10];
    std::snprintf(digits, sizeof digits, "%08X-", random);
    const std::string start = std::string(prefix) + digits;
    // "tarvelo-ren-" and the digits take 12 + 9 = 21 bytes, leaving 234 of 255 for the name. The
    // min keeps an overlong prefix from wrapping the subtraction.
    return start + Platform::utf8Prefix(std::string(name), NAME_MAX - std::min<size_t>(start.size(), NAME_MAX));
}

} // namespace PrivateName
