#pragma once

#include <unicode/unistr.h>

#include <string>

// File names as ICU text without losing a byte. Valid UTF-8 decodes as usual;
// every byte that is not part of valid UTF-8 becomes the lone code unit
// U+DC80 + (byte - 0x80), which encodes back to that very byte. So a name that
// is not valid UTF-8 can go through masks, find and replace and case mapping
// and still be renamed by its real bytes.
namespace NameText {

icu::UnicodeString decode(const std::string& bytes);
std::string encode(const icu::UnicodeString& text);

// Full case folding of a name, the key of "same name whatever the case".
std::string folded(const std::string& bytes);

} // namespace NameText
