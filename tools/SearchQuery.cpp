/*
 * Turns a typed search line into conditions and tests files against them. The constructor splits
 * the line into terms and sorts them into an extension set, size bounds, a start date, content
 * text, flags, wildcards and plain words; the matching methods then only read these. matches()
 * works from a name, size and date the caller already has, while contentMatchesAt() opens and
 * reads the file, which makes it the costly step. Different conditions must all hold, but listed
 * extensions are alternatives. A size or date that cannot be parsed sets no limit instead of
 * failing the query.
 */
#include "tools/SearchQuery.h"

#include "core/Fmt.h"
#include "tools/CaselessScan.h"
#include "tools/SafeReader.h"
#include "tools/TextFold.h"
#include "tools/WholeNumber.h"

#include <QDate>
#include <QTimeZone>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <utility>

namespace {

// The suffix is in lower case because size() lowers its text before comparing; the factor is the
// number of bytes in one unit.
struct Unit {
    const char* suffix;
    int64_t factor;
};

// Tried in this order: the two-letter units before the one-letter ones, and
// "b"/"o" last so "mb" is never read as "m" followed by "b".
constexpr std::array<Unit, 13> units = {{{"kb", 1024LL},
                                          {"ko", 1024LL},
                                          {"mb", 1048576LL},
                                          {"mo", 1048576LL},
                                          {"gb", 1073741824LL},
                                          {"go", 1073741824LL},
                                          {"tb", 1099511627776LL},
                                          {"to", 1099511627776LL},
                                          {"k", 1024LL},
                                          {"m", 1048576LL},
                                          {"g", 1073741824LL},
                                          {"b", 1LL},
                                          {"o", 1LL}}};

// About 270,000 years: far beyond any file date, and far from where day
// arithmetic could overflow.
constexpr int64_t maxDays = 100'000'000;

// An empty text counts as ASCII.
bool isAscii(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// Lowering is done on the Unicode text before encoding, so letters outside ASCII are lowered too.
// Extensions from the query and from file names must go through the same lowering, or the lookup
// in exts would miss.
std::string lowerBytes(const QString& text)
{
    const QByteArray utf8 = text.toLower().toUtf8();
    return std::string(utf8.constData(), size_t(utf8.size()));
}

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no
// surrogates, nothing above U+10FFFF, no sequence cut at the end.
bool validUtf8(const char* data, size_t size)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const auto* end = p + size;
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int more;
        // The allowed range of the second byte. Narrowing it for four lead bytes is enough to
        // refuse the bad forms: E0 80 80 is overlong (80 is below A0), ED A0 80 is a surrogate (A0
        // is above 9F), and F4 90 80 80 would be U+110000.
        unsigned char lo = 0x80, hi = 0xbf;
        if (c >= 0xc2 && c <= 0xdf) {
            more = 1;
        } else if (c >= 0xe0 && c <= 0xef) {
            more = 2;
            if (c == 0xe0)
                lo = 0xa0;
            else if (c == 0xed)
                hi = 0x9f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            more = 3;
            if (c == 0xf0)
                lo = 0x90;
            else if (c == 0xf4)
                hi = 0x8f;
        } else {
            // Lands here for a continuation byte with no lead (80 to BF), for C0 and C1, which
            // could only begin overlong forms, and for F5 and above, which would pass U+10FFFF.
            return false;
        }
        // The sequence needs more + 1 bytes. With E2 82 at the very end, two bytes are left and
        // more is 2, so it is refused before p[2] could be read past the end.
        if (end - p <= more)
            return false;
        if (p[1] < lo || p[1] > hi)
            return false;
        for (int i = 2; i <= more; ++i)
            if (p[i] < 0x80 || p[i] > 0xbf)
                return false;
        p += more + 1;
    }
    return true;
}

} // namespace

// Keys are in lower case, as the constructor looks them up with lowered text, and each value is a
// list separated by spaces. An extension may stand under several kinds, as "ts" and "dmg" do.
const std::map<QString, QString>& SearchQuery::kinds()
{
    static const std::map<QString, QString> table = {
        {QStringLiteral("image"), QStringLiteral("jpg jpeg png gif bmp tif tiff webp heic avif svg ico raw cr2 nef arw dng psd")},
        {QStringLiteral("video"), QStringLiteral("mp4 mkv avi mov wmv webm m4v mpg mpeg ts flv 3gp")},
        {QStringLiteral("audio"), QStringLiteral("mp3 flac wav m4a aac ogg opus wma aiff mid")},
        {QStringLiteral("document"),
         QStringLiteral("pdf doc docx xls xlsx ppt pptx odt ods odp txt md rtf csv epub pages numbers key")},
        {QStringLiteral("archive"), QStringLiteral("zip 7z rar tar gz tgz bz2 xz zst iso dmg")},
        {QStringLiteral("code"),
         QStringLiteral("c h cpp hpp cs java js ts py rs go php rb swift kt sh html css json xml yml yaml sql toml ini")},
        {QStringLiteral("app"), QStringLiteral("app pkg dmg command")},
    };
    return table;
}

// Splits at spaces outside quotes. The quote marks are dropped and may open in mid-term, so
// content:"two words" gives the single term content:two words. An unclosed quote runs to the end
// of the text, and empty terms are left out.
QStringList SearchQuery::tokens(const QString& text)
{
    QStringList out;
    QString current;
    bool quoted = false;
    for (QChar c : text) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (c == QLatin1Char(' ') && !quoted) {
            if (!current.isEmpty())
                out << current;
            current.clear();
        } else {
            current.append(c);
        }
    }
    if (!current.isEmpty())
        out << current;
    return out;
}

// The first suffix that fits decides the unit, and a bad number before it ends the parse without
// trying another. "1,5mb" becomes 1.5 times 1048576, or 1572864 bytes; a text without a unit must
// be a whole number of bytes.
std::optional<int64_t> SearchQuery::size(const QString& text)
{
    const QString lower = text.toLower();
    for (const Unit& unit : units) {
        const QLatin1StringView suffix(unit.suffix);
        if (!lower.endsWith(suffix))
            continue;
        QString number = lower.chopped(suffix.size());
        number.replace(QLatin1Char(','), QLatin1Char('.'));
        const std::optional<double> value = decimalNumber(number);
        if (!value)
            return std::nullopt;
        // The range is checked while the value is still a double, because converting one outside
        // the range of int64_t is undefined.
        const double bytes = std::trunc(*value * double(unit.factor));
        // 2^63 itself does not fit; anything not finite is no size at all.
        if (!std::isfinite(bytes) || bytes >= 9223372036854775808.0 || bytes < -9223372036854775808.0)
            return std::nullopt;
        return int64_t(bytes);
    }
    return wholeNumber(lower);
}

// Prefixes are tested before wildcards, so "ext:*" is an extension term and not a pattern.
// Repeated ext: and type: terms add to one set, whereas a later content: replaces the earlier one.
SearchQuery::SearchQuery(const QString& text, const QDateTime& now)
{
    for (const QString& term : tokens(text)) {
        const QString lower = term.toLower();
        if (lower.startsWith(QLatin1String("ext:"))) {
            for (const QString& part : lower.mid(4).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
                QString ext = part;
                while (ext.startsWith(QLatin1Char('.')))
                    ext.remove(0, 1);
                while (ext.endsWith(QLatin1Char('.')))
                    ext.chop(1);
                // A part made of dots alone is stored as an empty extension.
                exts.insert(lowerBytes(ext));
            }
        } else if (lower.startsWith(QLatin1String("type:"))) {
            for (const QString& part : lower.mid(5).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
                const auto kind = kinds().find(part);
                // An unknown kind adds nothing; when no other part adds an extension, the term
                // sets no condition.
                if (kind == kinds().end())
                    continue;
                for (const QString& ext : kind->second.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                    exts.insert(lowerBytes(ext));
            }
        } else if (lower.startsWith(QLatin1String("size:"))) {
            sizeCondition(lower.mid(5));
        } else if (lower.startsWith(QLatin1String("dm:"))) {
            dateCondition(lower.mid(3), now);
        } else if (lower == QLatin1String("file:")) {
            filesOnly = true;
        } else if (lower == QLatin1String("folder:")) {
            foldersOnly = true;
        } else if (lower.startsWith(QLatin1String("content:"))) {
            // Taken from the term as typed, not from its lowered copy; the comparison ignores case
            // later.
            content = term.mid(8);
        } else if (term.contains(QLatin1Char('*')) || term.contains(QLatin1Char('?'))) {
            wildcards.push_back({term, TextFold::fold(term)});
        } else {
            words << term;
            foldedWords_.push_back(TextFold::fold(term));
        }
    }
    // Left empty for a term with other characters, which makes contentMatchesAt() skip the raw
    // byte scan and decode the text at once.
    if (isAscii(content))
        contentAscii_ = lowerBytes(content);
}

// A negative bound means no limit, which is why a failed parse becomes -1. "1mb..5mb" sets 1048576
// and 5242880, and matches() keeps items equal to either bound. Since each form writes just its
// own bounds, "size:>1mb size:<5mb" gives the same range. Text of any other form changes nothing.
void SearchQuery::sizeCondition(const QString& text)
{
    if (text == QLatin1String("large")) {
        minSize = 104'857'600;
    } else if (text == QLatin1String("small")) {
        maxSize = 102'400;
    } else if (text == QLatin1String("empty")) {
        maxSize = 0;
    } else if (text.startsWith(QLatin1Char('>'))) {
        minSize = size(text.mid(1)).value_or(-1);
    } else if (text.startsWith(QLatin1Char('<'))) {
        maxSize = size(text.mid(1)).value_or(-1);
    } else if (const qsizetype dots = text.indexOf(QLatin1String("..")); dots >= 0) {
        minSize = size(text.left(dots)).value_or(-1);
        maxSize = size(text.mid(dots + 2)).value_or(-1);
    }
}

// Sets the earliest date accepted; there is no upper one. "2024-05" therefore means from the start
// of 1 May 2024 onwards, in the time zone of now.
void SearchQuery::dateCondition(const QString& text, const QDateTime& now)
{
    if (text == QLatin1String("today") || text == QLatin1String("aujourdhui")) {
        from = Timestamp::fromMilliseconds(now.date().startOfDay(now.timeZone()).toMSecsSinceEpoch());
        return;
    }
    if (text.endsWith(QLatin1Char('d')) || text.endsWith(QLatin1Char('j'))) {
        if (const std::optional<int64_t> days = wholeNumber(text.chopped(1))) {
            // The most negative count has no negation; a count that leaves the
            // calendar's range gives an invalid date. Both are no condition.
            if (*days == std::numeric_limits<int64_t>::min() || std::abs(*days) > maxDays)
                return;
            // Counts back from the present moment, not from midnight: at 15:00, "7d" starts at
            // 15:00 seven days ago.
            const QDateTime when = now.addDays(-*days);
            if (when.isValid())
                from = Timestamp::fromMilliseconds(when.toMSecsSinceEpoch());
            return;
        }
    }
    // Also reached by text ending in "d" or "j" whose front is not a whole number. The ">" marks
    // are dropped, since a date is a lower bound with or without them.
    QString bare = text;
    while (bare.startsWith(QLatin1Char('>')))
        bare.remove(0, 1);
    while (bare.endsWith(QLatin1Char('>')))
        bare.chop(1);
    for (const char* format : {"yyyy-MM-dd", "yyyy-MM", "yyyy"}) {
        const QDate date = QDate::fromString(bare, QString::fromLatin1(format));
        if (date.isValid()) {
            from = Timestamp::fromMilliseconds(date.startOfDay(now.timeZone()).toMSecsSinceEpoch());
            return;
        }
    }
}

bool SearchQuery::isEmpty() const
{
    return words.isEmpty() && wildcards.empty() && exts.empty() && minSize < 0 && maxSize < 0 && !from
        && content.isEmpty() && !filesOnly && !foldersOnly;
}

bool SearchQuery::matches(std::string_view name, bool isDir, int64_t itemSize, Timestamp date) const
{
    if (!matchesName(name, isDir))
        return false;
    if (minSize >= 0 || maxSize >= 0) {
        // Any size limit leaves folders out, whatever itemSize was passed for them.
        if (isDir)
            return false;
        if (minSize >= 0 && itemSize < minSize)
            return false;
        if (maxSize >= 0 && itemSize > maxSize)
            return false;
    }
    if (from && date < *from)
        return false;
    return true;
}

bool SearchQuery::matchesName(std::string_view name, bool isDir) const
{
    if (filesOnly && isDir)
        return false;
    if (foldersOnly && !isDir)
        return false;
    if (!foldedWords_.empty() || !wildcards.empty()) {
        // Kept per thread so that its storage can be reused from one name to the next while
        // threads do not share it.
        thread_local std::u32string folded;
        TextFold::foldBytes(name, folded);
        for (const std::u32string& word : foldedWords_)
            if (folded.find(word) == std::u32string::npos)
                return false;
        for (const Wildcard& wildcard : wildcards)
            if (!TextFold::globMatch(wildcard.folded, folded))
                return false;
    }
    if (!exts.empty()) {
        if (isDir)
            return false;
        // Names are lowered byte by byte in the common ASCII case, and converted through QString
        // only when a byte of 0x80 or above is found.
        const std::string ext = NameParts::split(std::string(name)).extension;
        bool ascii = true;
        std::string lower = ext;
        for (char& c : lower) {
            if (static_cast<unsigned char>(c) >= 0x80)
                ascii = false;
            else if (c >= 'A' && c <= 'Z')
                c = char(c + 32);
        }
        if (!ascii)
            lower = lowerBytes(QString::fromUtf8(ext.data(), qsizetype(ext.size())));
        if (!exts.contains(lower))
            return false;
    }
    return true;
}

bool SearchQuery::contentMatches(const std::string& path, int64_t itemSize, const CancelTokenPtr& token) const
{
    return contentMatchesAt(AT_FDCWD, path.c_str(), itemSize, token);
}

// A false answer covers a failed read, a cancellation and a file too large, as well as text that
// was not found; a caller that must tell a cancellation apart has to check the token itself. The
// opened result is filled once the file is open, even when the answer is then false.
bool SearchQuery::contentMatchesAt(int dirFd, const char* name, int64_t itemSize, const CancelTokenPtr& token,
                                   struct stat* opened) const
{
    if (content.isEmpty())
        return true;
    // Spares opening a file already known to be too large. The check is repeated on the size read
    // after opening, as itemSize may be out of date.
    if (itemSize >= contentLimit)
        return false;
    SafeReader::File file;
    if (file.openAt(dirFd, name) != SafeReader::Status::complete)
        return false;
    if (opened)
        *opened = file.status();
    // The size read now is the one that counts: the read stops there, so a
    // file that grows meanwhile is searched as it was when opened.
    const int64_t size = int64_t(file.status().st_size);
    if (size >= contentLimit)
        return false;
    // This buffer belongs to the thread, not to this call. The text may still be viewed in it at
    // the end, so nothing in between may use the same buffer.
    char* const buffer = SafeReader::threadBuffer();
    constexpr int64_t chunk = SafeReader::chunkSize;

    // Reads up to `size` bytes from where the file stands, chunk by chunk,
    // handing each to `consume` until it answers true. The count of bytes
    // read, or -1 when a read fails or the token is set.
    auto readChunks = [&](const auto& consume) -> int64_t {
        int64_t total = 0;
        while (total < size) {
            if (isCancelled(token))
                return -1;
            const ssize_t got = file.readFull(buffer, size_t(std::min(chunk, size - total)));
            if (got < 0)
                return -1;
            // The file became shorter than its size said; what was read up to here is still
            // searched.
            if (got == 0)
                break;
            total += got;
            if (consume(buffer, size_t(got)))
                break;
        }
        return total;
    };

    // The raw bytes first: an ASCII term found among them is in the text in
    // either decoding, and a text of ASCII bytes alone needs no decoding.
    int64_t inBuffer = -1; // bytes of a one-chunk file already in the buffer
    if (!contentAscii_.empty()) {
        CaselessScan scan(contentAscii_);
        const int64_t read = readChunks([&](const char* bytes, size_t n) { return scan.feed(bytes, n); });
        if (read < 0)
            return false;
        if (scan.found())
            return true;
        // Outside ASCII, Unicode case folding may still match (KELVIN SIGN is a "k").
        if (!scan.sawNonAscii())
            return false;
        // The scan did not stop early, so a file of one chunk is still whole in the buffer and
        // needs no second read. A larger one has had its first chunks overwritten and must be read
        // again from the start.
        if (size <= chunk)
            inBuffer = read;
        else if (!file.rewind())
            return false;
    }
    std::string whole;
    if (inBuffer < 0) {
        // A file of one chunk is read straight into the buffer; a larger one is gathered.
        if (size > chunk)
            whole.reserve(size_t(size));
        const int64_t read = readChunks([&](const char* bytes, size_t n) {
            if (size > chunk)
                whole.append(bytes, n);
            // Never stops early, because the whole text is needed for decoding: a character or a
            // match may lie across two chunks.
            return false;
        });
        if (read < 0)
            return false;
        inBuffer = size > chunk ? -1 : read;
    }
    const std::string_view data = inBuffer >= 0 ? std::string_view(buffer, size_t(inBuffer)) : std::string_view(whole);
    // One malformed sequence makes the whole file Latin-1, where every byte is a character. A lone
    // E9 followed by a space, for example, is not UTF-8 and is read as "é".
    const QString text = validUtf8(data.data(), data.size())
        ? QString::fromUtf8(data.data(), qsizetype(data.size()))
        : QString::fromLatin1(data.data(), qsizetype(data.size()));
    return text.contains(content, Qt::CaseInsensitive);
}
