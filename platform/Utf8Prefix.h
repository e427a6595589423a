#pragma once

#include <string>

namespace Platform {

// The longest start of `text` that fits in `bytes` without cutting a UTF-8
// sequence: names shortened to fit a file name limit stay valid where they were.
// Only a whole sequence the cut would split is dropped; bytes that are no UTF-8
// (a name in another encoding) are kept as they are, one by one.
inline std::string utf8Prefix(const std::string& text, size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    const auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    size_t end = bytes;
    if (continuation(static_cast<unsigned char>(text[end]))) {
        // The sequence's lead byte lies at most three bytes back; the cut drops
        // the sequence only when that lead byte announces it reaches past it.
        for (size_t back = 1; back <= 3 && back <= end; ++back) {
            const unsigned char c = static_cast<unsigned char>(text[end - back]);
            if (continuation(c))
                continue;
            const size_t length = c >= 0xF8 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (length > back)
                end -= back;
            break;
        }
    }
    return text.substr(0, end);
}

} // namespace Platform
