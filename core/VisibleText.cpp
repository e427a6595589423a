/*
 * Replaces characters that would break, reorder or hide parts of a shown name, one UTF-16 unit for
 * one, so the text keeps its length.
 */
#include "core/VisibleText.h"

#include "core/PathText.h"

namespace {

bool isBidiControl(char16_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Characters that take no room: two names differing only by one look alike.
bool isZeroWidth(char16_t c) { return (c >= 0x200B && c <= 0x200D) || c == 0x2060 || c == 0xFEFF; }

} // namespace

namespace VisibleText {

QString of(const QString& text)
{
    QString out = text;
    // Surrogate halves match no range below, so characters beyond U+FFFF pass unchanged.
    for (QChar& ch : out) {
        // Line feed, 0x0A, becomes 0x2400 + 0x0A = U+240A; 0x7F lies outside that run and needs
        // its own case.
        const char16_t c = ch.unicode();
        if (c < 0x20)
            ch = QChar(char16_t(0x2400 + c));
        else if (c == 0x7F)
            ch = QChar(char16_t(0x2421));
        else if ((c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || isBidiControl(c)
                 || isZeroWidth(c))
            ch = QChar(char16_t(0xFFFD));
    }
    return out;
}

QString path(const std::string& bytes) { return of(pathText(bytes)); }

} // namespace VisibleText
