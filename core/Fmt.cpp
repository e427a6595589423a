/*
 * Turns byte counts, times, file names and dates into display text, choosing English or French by
 * asking Lang at each call. In size() the shared steps meet: fixed() writes a number with a ".",
 * trim() shortens it, grouped() takes the larger whole values, and the French decimal comma is put
 * in last, since trim() looks for a ".". Type names rest on the extension that NameParts::split()
 * finds.
 */
#include "core/Fmt.h"

#include "core/Lang.h"

#include <QTimeZone>
#include <charconv>
#include <cmath>
#include <limits>

namespace NameParts {

// "a.tar.gz" gives "a.tar" and "gz"; ".profile" and "name." come back whole as the base, dot
// included.
Split split(const std::string& name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
        return {name, {}};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

} // namespace NameParts

namespace Fmt {

QString grouped(int64_t n, QChar separator)
{
    // The longest int64_t text has 20 characters, sign included, so the conversion cannot run out
    // of room.
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
    (void)ec;
    const std::string_view text(digits, size_t(end - digits));
    // The sign is taken off as text because negating the smallest int64_t would overflow.
    const bool negative = !text.empty() && text.front() == '-';
    const std::string_view body = negative ? text.substr(1) : text;
    QString out;
    out.reserve(int(body.size() * 4 / 3 + 2));
    if (negative)
        out += QLatin1Char('-');
    for (size_t i = 0; i < body.size(); ++i) {
        // A separator goes where the digits still to come are a multiple of three: in 12345, i = 2
        // leaves three, hence "12,345". With i > 0, 123456 does not begin with one.
        if (i > 0 && (body.size() - i) % 3 == 0)
            out += separator;
        out += QLatin1Char(body[i]);
    }
    return out;
}

QString count(int64_t n)
{
    return grouped(n, Lang::en() ? QLatin1Char(',') : QLatin1Char(' '));
}

QString fixed(double value, int decimals)
{
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    // A value too long for the buffer, such as 1e100, gives an empty string.
    if (ec != std::errc())
        return QString();
    return QString::fromLatin1(buffer, int(end - buffer));
}

QString trim(const QString& number)
{
    // Without this test "100" would lose its own zeros and become "1".
    if (!number.contains(QLatin1Char('.')))
        return number;
    QString out = number;
    while (out.endsWith(QLatin1Char('0')))
        out.chop(1);
    if (out.endsWith(QLatin1Char('.')))
        out.chop(1);
    return out;
}

QString size(int64_t n)
{
    const bool english = Lang::en();
    const QChar separator = english ? QLatin1Char(',') : QLatin1Char(' ');
    if (n < 0)
        return QString();
    if (n <= 1023) {
        return grouped(n, separator) + QLatin1Char(' ') + Lang::plural(n, "byte", "bytes", "octet", "octets");
    }
    static const char* const unitsEn[] = {"KB", "MB", "GB", "TB", "PB"};
    static const char* const unitsFr[] = {"Ko", "Mo", "Go", "To", "Po"};
    double x = double(n) / 1024.0;
    int i = 0;
    // The bound on i keeps it inside the five units: the largest int64_t stops at 8,192 PB.
    while (x >= 1024.0 && i < 4) {
        x /= 1024.0;
        ++i;
    }
    QString number;
    if (x < 10.0)
        number = trim(fixed(x, 2));
    else if (x < 100.0)
        number = trim(fixed(x, 1));
    else
        number = grouped(int64_t(std::round(x)), separator);
    // French groups with a space, so a "." here can only be the decimal point.
    if (!english)
        number.replace(QLatin1Char('.'), QLatin1Char(','));
    return number + QLatin1Char(' ') + QLatin1String(english ? unitsEn[i] : unitsFr[i]);
}

QString duration(double seconds)
{
    // Clamp before converting: a huge or non-finite value must not overflow.
    constexpr double limit = 1.0e15;
    // The negated test also catches NaN, for which every comparison is false.
    if (!(seconds > 0.0))
        seconds = 0.0;
    if (seconds > limit)
        seconds = limit;
    const int64_t t = int64_t(seconds);
    auto two = [](int64_t v) {
        QString s = QString::number(v);
        return v < 10 ? QLatin1Char('0') + s : s;
    };
    if (t < 3600)
        return two(t / 60) + QLatin1Char(':') + two(t % 60);
    // 3725 seconds give 1, 62 % 60 = 2 and 5: "1:02:05".
    return QString::number(t / 3600) + QLatin1Char(':') + two((t / 60) % 60) + QLatin1Char(':') + two(t % 60);
}

QString typeName(const std::string& name, bool isDir)
{
    if (isDir)
        return Lang::text("Folder", "Dossier");
    const std::string extension = NameParts::split(name).extension;
    if (extension.empty())
        return Lang::text("File", "Fichier");
    const QString upper = QString::fromUtf8(extension.data(), qsizetype(extension.size())).toUpper();
    return Lang::en() ? upper + QStringLiteral(" file") : QStringLiteral("Fichier ") + upper;
}

QString typeName(const QString& name, bool isDir)
{
    const QByteArray utf8 = name.toUtf8();
    return typeName(std::string(utf8.constData(), size_t(utf8.size())), isDir);
}

QString date(Timestamp when)
{
    if (when.isNone())
        return QString();
    // QDateTime formatting with an explicit pattern is reentrant, so the search
    // walk and the main thread can both call this without a shared formatter.
    const QDateTime local = when.toDateTime().toLocalTime();
    return local.toString(Lang::en() ? QStringLiteral("yyyy-MM-dd HH:mm") : QStringLiteral("dd/MM/yyyy HH:mm"));
}

} // namespace Fmt
