#pragma once

#include <QString>
#include <string>
#include <string_view>

// Case- and accent-blind text for name matching: canonical decomposition, the
// combining marks dropped, then case folding, as code points. A name written
// precomposed (NFC) and one written decomposed (NFD) fold to the same text.
namespace TextFold {

std::u32string fold(const QString& text);
// Names are bytes; invalid UTF-8 folds through replacement characters. Plain
// ASCII, the common case, takes a fast path without any conversion.
void foldBytes(std::string_view utf8, std::u32string& out);

// Whole-text match of a pattern where "*" stands for any run of code points and
// "?" for exactly one; both sides already folded.
bool globMatch(std::u32string_view pattern, std::u32string_view text);

} // namespace TextFold
