/*
 * Splits parameter text at semicolons and converts each piece on its own, so a malformed field
 * becomes 0 without disturbing its neighbours.
 */
#include "terminal/CsiParams.h"

#include <limits>

namespace {

int64_t readField(const char* s, size_t n)
{
    size_t i = 0;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    if (i == n)
        return 0;
    const uint64_t max = uint64_t(std::numeric_limits<int64_t>::max());
    const uint64_t limit = negative ? max + 1 : max;
    uint64_t v = 0;
    for (; i < n; ++i) {
        const unsigned d = unsigned(uint8_t(s[i])) - '0';
        // Tested before multiplying, so v cannot overflow: in a positive field, 922337203685477580
        // accepts a further 7 but not an 8. Characters below '0' wrap to large values and fail d >
        // 9.
        if (d > 9 || v > (limit - d) / 10)
            return 0;
        v = v * 10 + d;
    }
    return negative ? int64_t(0 - v) : int64_t(v);
}

} // namespace

CsiParams CsiParams::parse(const char* text, size_t length)
{
    if (length > size_t(maxCharacters))
        length = size_t(maxCharacters);
    CsiParams p;
    p.isPrivate = length > 0 && text[0] == '?';
    if (p.isPrivate) {
        ++text;
        --length;
    }
    size_t start = 0;
    for (size_t i = 0; i <= length; ++i) {
        if (i == length || text[i] == ';') {
            // At most 64 semicolons give 65 empty fields, exactly what values holds.
            p.values[p.count++] = readField(text + start, i - start);
            start = i + 1;
        }
    }
    return p;
}
