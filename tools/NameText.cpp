#include "tools/NameText.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace NameText {

icu::UnicodeString decode(const std::string& bytes)
{
    icu::UnicodeString text;
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const int32_t length = int32_t(bytes.size());
    int32_t i = 0;
    while (i < length) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) {
            // One escape per byte of the ill-formed part: the bytes after the first
            // are looked at again, as they may start a valid sequence.
            text.append(UChar(0xDC00 + s[start]));
            i = start + 1;
        } else {
            text.append(c);
        }
    }
    return text;
}

std::string encode(const icu::UnicodeString& text)
{
    std::string out;
    out.reserve(size_t(text.length()));
    const int32_t length = text.length();
    int32_t i = 0;
    while (i < length) {
        const UChar unit = text.charAt(i);
        if (U16_IS_TRAIL(unit) && unit >= 0xDC80 && unit <= 0xDCFF) {
            out.push_back(char(unit & 0xFF));
            ++i;
            continue;
        }
        UChar32 c = text.char32At(i);
        i += U16_LENGTH(c);
        if (U_IS_SURROGATE(c))
            c = 0xFFFD; // a lone surrogate no byte stands for
        char buffer[4];
        int32_t n = 0;
        U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(buffer), n, c);
        out.append(buffer, size_t(n));
    }
    return out;
}

std::string folded(const std::string& bytes)
{
    icu::UnicodeString text = decode(bytes);
    text.foldCase();
    return encode(text);
}

} // namespace NameText
