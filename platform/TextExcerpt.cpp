/*
 * Walks a text once, line feed by line feed, copying the first lines through cutLine and only
 * counting the others, then words that count in English or French as a closing line.
 */
#include "platform/TextExcerpt.h"

namespace Platform::TextExcerpt {

namespace {
// Digits in groups of three: "1,234" in English, "1 234" in French.
QString grouped(qsizetype n, bool english)
{
    const QString digits = QString::number(n);
    QString out;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A separator goes in where the digits still to come are a multiple of three: in 1234 that
        // is at i = 1, with three left.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += english ? u',' : u' ';
        out += digits[i];
    }
    return out;
}
} // namespace

QString cutLine(QStringView line, qsizetype maxChars)
{
    if (line.size() <= maxChars)
        return line.toString();
    // A limit below zero keeps nothing, so only the ellipsis comes out.
    qsizetype keep = std::max<qsizetype>(maxChars, 0);
    if (keep > 0 && line[keep - 1].isHighSurrogate())
        --keep;
    return line.first(keep).toString() + QChar(0x2026);
}

Head head(const QString& text, qsizetype maxLines, qsizetype maxChars)
{
    Head out;
    const QStringView all(text);
    qsizetype start = 0;
    qsizetype taken = 0;
    // With `<=`, an empty text is one empty line, and "a" followed by a line feed is two lines.
    while (start <= all.size()) {
        qsizetype end = all.indexOf(u'\n', start);
        if (end < 0)
            end = all.size();
        const QStringView line = all.sliced(start, end - start);
        if (taken < maxLines) {
            if (taken > 0)
                out.text += u'\n';
            out.text += cutLine(line, maxChars);
            out.cut = out.cut || line.size() > maxChars;
            ++taken;
        } else {
            // Blank lines set `cut` but not `more`, so `bounded` adds no count line when only
            // blank ones are left out.
            out.cut = true;
            if (!line.isEmpty())
                ++out.more;
        }
        start = end + 1;
    }
    return out;
}

QString moreLine(qsizetype count, bool english)
{
    if (english)
        return QStringLiteral("… and ") + grouped(count, true) + QStringLiteral(" more");
    return QStringLiteral("… et ") + grouped(count, false) + (count < 2 ? QStringLiteral(" autre") : QStringLiteral(" autres"));
}

QString bounded(const QString& text, qsizetype maxLines, qsizetype maxChars, bool english)
{
    Head h = head(text, maxLines, maxChars);
    if (h.more > 0)
        h.text += u'\n' + moreLine(h.more, english);
    return h.text;
}

} // namespace Platform::TextExcerpt
