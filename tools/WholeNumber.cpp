#include "tools/WholeNumber.h"

#include <QByteArray>
#include <charconv>

std::optional<int64_t> wholeNumber(const QString& text)
{
    // The reader takes a "-" but no "+", so one "+" is dropped here first; a
    // second sign after it ("++1", "+-1") is a bad value.
    const QByteArray bytes = text.toUtf8();
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    if (begin != end && *begin == '+' && ++begin != end && *begin == '-')
        return std::nullopt;
    if (begin == end || *begin == '+')
        return std::nullopt;
    int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}
