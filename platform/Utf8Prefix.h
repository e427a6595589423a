#pragma once

#include <string>

namespace Platform {

// The longest start of `text` that fits in `bytes` without cutting a UTF-8
// sequence: names shortened to fit a file name limit stay valid where they were.
inline std::string utf8Prefix(const std::string& text, size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

} // namespace Platform
