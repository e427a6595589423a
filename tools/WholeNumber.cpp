#include "tools/WholeNumber.h"

#include <QByteArray>
#include <charconv>

namespace {

// The number that fills the whole text, read as std::from_chars reads a T.
template <class T>
std::optional<T> numberFilling(const QString& text)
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
    T value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<int64_t> wholeNumber(const QString& text) { return numberFilling<int64_t>(text); }

std::optional<double> decimalNumber(const QString& text) { return numberFilling<double>(text); }
