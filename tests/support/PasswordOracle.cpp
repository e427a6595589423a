/*
 * Finds candidate passwords by splitting a text into code points, cutting it into segments at "/"
 * and "\", and pairing each colon's end with the later "@" signs of its segment. Plain colons are
 * looked up in a set built from ICU's normalization and confusables data; encoded ones are found
 * by folding and decoding a short window until a reading starts with a colon or a suitable mark.
 * The set and the spoof checker are built on first use and kept until the process ends, so the
 * first lookup is by far the slowest.
 */
#include "support/PasswordOracle.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>

#include <QByteArray>
#include <QList>
#include <algorithm>
#include <cctype>
#include <set>
#include <unordered_set>

namespace PasswordOracle {

namespace {

// Longest run of typed text one encoded character can take: four UTF-8 bytes,
// each "%" + "25" three times + two hex digits, with room to spare.
constexpr qsizetype encodedWindow = 48;
// Rounds of folding and decoding tried on a window.
constexpr int readingRounds = 6;

icu::UnicodeString utf16(const QString& text)
{
    // Qt and ICU both hold UTF-16, so the units are copied unchanged. The length is passed so that
    // a U+0000 inside the text does not cut it short.
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

QString qt(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

QString nfkc(const QString& text)
{
    // Folds a full-width colon (U+FF1A) to ":" and a full-width percent sign (U+FF05) to "%". The
    // normalizer belongs to ICU and must not be deleted; on failure the text comes back unfolded.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* norm = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status))
        return text;
    const icu::UnicodeString out = norm->normalize(utf16(text), status);
    return U_FAILURE(status) ? text : qt(out);
}

QString skeleton(char32_t c)
{
    // Opened once, as the set's construction asks for a skeleton per assigned code point. ICU
    // calls do nothing once the status holds a failure, so one test covers both calls. Without a
    // checker the skeleton is empty and matches no colon.
    static USpoofChecker* checker = [] {
        UErrorCode status = U_ZERO_ERROR;
        USpoofChecker* made = uspoof_open(&status);
        uspoof_setChecks(made, USPOOF_CONFUSABLE, &status);
        return U_SUCCESS(status) ? made : nullptr;
    }();
    if (!checker)
        return QString();
    const icu::UnicodeString in{UChar32(c)};
    icu::UnicodeString out;
    UErrorCode status = U_ZERO_ERROR;
    uspoof_getSkeletonUnicodeString(checker, 0, in, out, &status);
    return U_SUCCESS(status) ? qt(out) : QString();
}

// Every code point a reader may take for a colon, gathered once.
const std::unordered_set<char32_t>& colonLikes()
{
    static const std::unordered_set<char32_t> set = [] {
        std::unordered_set<char32_t> out{
            0x02D0, 0x02F8, 0x0589, 0x05C3, 0x0703, 0x0704, 0x0903, 0x0A83, 0x1361, 0x1365, 0x1366, 0x16EC,
            0x1803, 0x1804, 0x1809, 0x17D6, 0x0F14, 0x205A, 0x205D, 0x22EE, 0x2236, 0x2237, 0x2982, 0xA4FD,
            0xA6F4, 0xA789, 0xFE30, 0xE003A,
        };
        // Adds to the listed look-alikes whatever ICU's data relate to a colon. The listed ones
        // stay in even if ICU does not know them as assigned.
        for (char32_t c = 0; c <= 0x10FFFF; ++c) {
            if (!u_isdefined(UChar32(c)))
                continue;
            const QString one = QString::fromUcs4(&c, 1);
            if (c == U':' || nfkc(one).contains(QLatin1Char(':')) || skeleton(c).contains(QLatin1Char(':')))
                out.insert(c);
        }
        return out;
    }();
    return set;
}

bool isMark(char32_t c) { return (U_GET_GC_MASK(UChar32(c)) & U_GC_M_MASK) != 0; }
bool isLetter(char32_t c) { return (U_GET_GC_MASK(UChar32(c)) & U_GC_L_MASK) != 0; }

char32_t firstCodePoint(const QString& text)
{
    if (text.size() > 1 && text[0].isHighSurrogate() && text[1].isLowSurrogate())
        return QChar::surrogateToUcs4(text[0], text[1]);
    return text[0].unicode();
}

// The first code point of every reading of `text`: as it stands, and folded
// or decoded round after round.
std::set<char32_t> leadsOfReadings(const QString& text)
{
    // Only forms not seen before go on to the next round, which keeps the two-way branching small
    // and ends the loop early. "%253A" yields "%3A" and then ":", so the leads are "%" and ":".
    std::set<QString> seen{text};
    std::vector<QString> round{text};
    for (int i = 0; i < readingRounds && !round.empty(); ++i) {
        std::vector<QString> next;
        for (const QString& form : round)
            for (const QString& read : {nfkc(form), decodedOnce(form)})
                if (seen.insert(read).second)
                    next.push_back(read);
        round = std::move(next);
    }
    std::set<char32_t> out;
    for (const QString& form : seen)
        if (!form.isEmpty())
            out.insert(firstCodePoint(form));
    return out;
}

// Indexes into a vector of points count code points, while spans need UTF-16 offsets: after one
// surrogate pair, the point at index 1 has offset 2.
struct Point {
    char32_t c;
    qsizetype at; // UTF-16 offset in the text
};

std::vector<Point> codePoints(const QString& text)
{
    std::vector<Point> out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        const qsizetype at = i;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        out.push_back({c, at});
    }
    return out;
}

// `text` decoded and folded until nothing changes: how an encoded mark's base reads.
QString fullyRead(QString text)
{
    for (int round = 0; round < readingRounds; ++round) {
        const QString next = nfkc(decodedOnce(text));
        if (next == text)
            break;
        text = next;
    }
    return text;
}

bool endsWithLetterBase(const std::vector<char32_t>& before)
{
    // Steps back over stacked marks to the character that carries them. Text that is empty or all
    // marks has no letter base.
    auto base = before.rbegin();
    while (base != before.rend() && isMark(*base))
        ++base;
    return base != before.rend() && isLetter(*base);
}

// Where a colon that starts at point `i` ends (one past it), or -1. A combining
// mark stands for one when its base is no letter, as the text before it stands
// or read decoded ("%3F" + U+059A is "?" + U+059A); an encoded colon ends at the
// shortest run that reads as one.
qsizetype colonEnd(const std::vector<Point>& points, qsizetype i, qsizetype segmentStart, qsizetype segmentEnd,
                   const QString& text)
{
    auto textOf = [&](qsizetype from, qsizetype end) {
        const qsizetype to = end < qsizetype(points.size()) ? points[end].at : text.size();
        return text.mid(points[from].at, to - points[from].at);
    };
    // Stops at the segment's start, so a letter before a slash is no base for a mark after it.
    auto rawLetterBase = [&] {
        qsizetype j = i - 1;
        while (j >= segmentStart && isMark(points[j].c))
            --j;
        return j >= segmentStart && isLetter(points[j].c);
    };
    auto readLetterBase = [&] {
        if (i == segmentStart)
            return false;
        const QList<uint> read = fullyRead(textOf(std::max(segmentStart, i - encodedWindow), i)).toUcs4();
        return endsWithLetterBase(std::vector<char32_t>(read.begin(), read.end()));
    };
    const char32_t c = points[i].c;
    // A mark is passed over only when both readings find a letter under it. In "%3F" + U+059A the
    // raw base "F" is a letter but the decoded "?" is not; after "%61" the raw base "1" already
    // fails.
    if (isColonLike(c) || (isMark(c) && (!rawLetterBase() || !readLetterBase())))
        return i + 1;
    const QString one = QString::fromUcs4(&c, 1);
    if (!nfkc(one).startsWith(QLatin1Char('%')))
        return -1;
    const qsizetype last = std::min(segmentEnd, i + encodedWindow);
    auto leadIsColon = [&](qsizetype end) {
        const std::set<char32_t> leads = leadsOfReadings(textOf(i, end));
        return std::any_of(leads.begin(), leads.end(), [](char32_t lead) { return isColonLike(lead); })
               || (std::any_of(leads.begin(), leads.end(), isMark) && !readLetterBase());
    };
    // The longest run is tried first, so most percent signs are dismissed with one reading.
    // Otherwise the run grows until it reads as a colon: for "%3A", "%3" fails and the end is i +
    // 3.
    if (!leadIsColon(last))
        return -1;
    for (qsizetype end = i + 2; end <= last; ++end)
        if (leadIsColon(end))
            return end;
    return -1;
}

// Where an "@" that starts at point `i` ends, or -1.
qsizetype atEnd(const std::vector<Point>& points, qsizetype i, qsizetype segmentEnd)
{
    if (points[i].c == U'@')
        return i + 1;
    if (points[i].c == U'%' && i + 2 < segmentEnd && points[i + 1].c == U'4' && points[i + 2].c == U'0')
        return i + 3;
    return -1;
}

} // namespace

QString decodedOnce(const QString& text)
{
    // Works on bytes so that neighbouring escapes can join into one character: "%CB%90" becomes
    // U+02D0. A decoded "%" is not read again in the same pass, so "%253A" gives "%3A". Incomplete
    // escapes stay as they are.
    const QByteArray bytes = text.toUtf8();
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '%' && i + 2 < bytes.size() && std::isxdigit(uchar(bytes[i + 1]))
            && std::isxdigit(uchar(bytes[i + 2]))) {
            out += char(QByteArray::fromHex(bytes.mid(i + 1, 2)).at(0));
            i += 2;
        } else {
            out += bytes[i];
        }
    }
    return QString::fromUtf8(out);
}


bool isColonLike(char32_t c) { return colonLikes().count(c) != 0; }

std::vector<Span> passwordSpans(const QString& text, size_t limit)
{
    const std::vector<Point> points = codePoints(text);
    const qsizetype count = qsizetype(points.size());
    auto offset = [&](qsizetype i) { return i < count ? points[i].at : text.size(); };
    std::vector<Span> out;
    qsizetype start = 0;
    while (start <= count) {
        qsizetype end = start;
        while (end < count && points[end].c != U'/' && points[end].c != U'\\')
            ++end;
        std::vector<qsizetype> colonEnds, atStarts;
        for (qsizetype i = start; i < end; ++i) {
            if (const qsizetype to = colonEnd(points, i, start, end, text); to >= 0)
                colonEnds.push_back(to);
            if (atEnd(points, i, end) >= 0)
                atStarts.push_back(i);
        }
        // Spans come out by segment, then colon, then "@", which decides what the limit keeps.
        // "a:b@c@d" gives 2 to 3 and 2 to 5; an "@" right at the colon's end gives an empty span.
        for (qsizetype from : colonEnds)
            for (qsizetype at : atStarts)
                if (at >= from) {
                    if (out.size() >= limit)
                        return out;
                    out.push_back({offset(from), offset(at)});
                }
        start = end + 1;
    }
    return out;
}

// One span settles it, and an empty one counts, so "u:@h" holds a password.
bool holdsPassword(const QString& text) { return !passwordSpans(text, 1).empty(); }

} // namespace PasswordOracle
