#include "tools/NetworkAddress.h"

#include <QRegularExpression>
#include <QUrl>

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <memory>
#include <string_view>

namespace NetworkAddress {

namespace {

bool isHorizontalSpace(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool isHex(QChar c) { return c.unicode() < 0x80 && std::isxdigit(c.unicode()); }

bool isAsciiLetter(QChar c) { return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')); }

bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

bool isMark(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining || category == QChar::Mark_Enclosing;
}

// Colons that no normalisation turns into ":" but that read as one.
bool looksLikeColon(char32_t c)
{
    switch (c) {
    case 0x02D0: // modifier letter triangular colon
    case 0x02F8: // modifier letter raised colon
    case 0x0589: // Armenian full stop
    case 0x05C3: // Hebrew punctuation sof pasuq
    case 0x0703: // Syriac supralinear colon
    case 0x0704: // Syriac sublinear colon
    case 0x0903: // Devanagari sign visarga
    case 0x0A83: // Gujarati sign visarga
    case 0x1361: // Ethiopic wordspace
    case 0x16EC: // runic multiple punctuation
    case 0x1803: // Mongolian full stop
    case 0x1809: // Manchu full stop
    case 0x205A: // two dot punctuation
    case 0x2236: // ratio
    case 0xA4FD: // Lisu letter tone mya jeu
    case 0xA789: // modifier letter colon
    case 0xFE30: // presentation form for vertical two dot leader
        return true;
    default:
        return false;
    }
}

// Whether Unicode's confusable data draws `c` as ":" (visargas, tone letters,
// colon signs of many scripts).
bool confusableWithColon(char32_t c)
{
    struct Close {
        void operator()(USpoofChecker* checker) const { uspoof_close(checker); }
    };
    static const std::unique_ptr<USpoofChecker, Close> checker = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<USpoofChecker, Close> made(uspoof_open(&status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    if (!checker || c == U':')
        return c == U':';
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString skeleton;
    uspoof_getSkeletonUnicodeString(checker.get(), 0, icu::UnicodeString(UChar32(c)), skeleton, &status);
    return U_SUCCESS(status) && skeleton.indexOf(UChar(u':')) >= 0;
}

// Whether Unicode names `c` a colon or a visarga (the two dots of the Indic
// scripts): colon signs of scripts the skeleton leaves as they are.
bool namedLikeColon(char32_t c)
{
    char name[128];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_charName(UChar32(c), U_UNICODE_CHAR_NAME, name, sizeof name, &status);
    if (U_FAILURE(status) || length <= 0)
        return false;
    const std::string_view text(name, size_t(length));
    return text.find("COLON") != std::string_view::npos || text.find("VISARGA") != std::string_view::npos;
}

bool colonLike(char32_t c)
{
    return c == U':' || looksLikeColon(c) || (c >= 0x80 && (confusableWithColon(c) || namedLikeColon(c)));
}

// What a user name holds: letters, digits, marks that follow a letter or
// another such mark, ". _ - ~ \ ; $ + ! '", and escapes of these or of "@".
bool validUser(const QString& user)
{
    if (user.startsWith(QLatin1Char('-')))
        return false;
    bool afterLetter = false;
    const auto accepts = [&afterLetter](char32_t c, bool escaped) {
        if ((c < 0x80 && QStringView(u"._-~\\;$+!'").contains(QChar(c))) || (escaped && c == U'@')
            || QChar::category(c) == QChar::Number_DecimalDigit) {
            afterLetter = false;
            return true;
        }
        if (QChar::isLetter(c)) {
            afterLetter = true;
            return true;
        }
        return afterLetter && isMark(c);
    };
    for (qsizetype i = 0; i < user.size();) {
        if (user[i] == QLatin1Char('%')) {
            // A run of escapes is one UTF-8 text, read back exactly.
            qsizetype end = i;
            while (end + 2 < user.size() && user[end] == QLatin1Char('%') && isHex(user[end + 1]) && isHex(user[end + 2]))
                end += 3;
            const QByteArray bytes = QByteArray::fromPercentEncoding(user.mid(i, end - i).toLatin1());
            const QString decoded = QString::fromUtf8(bytes);
            if (end == i || decoded.toUtf8() != bytes)
                return false;
            for (char32_t c : decoded.toUcs4())
                if (!accepts(c, true))
                    return false;
            i = end;
            continue;
        }
        const bool pair = user[i].isHighSurrogate() && i + 1 < user.size() && user[i + 1].isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(user[i], user[i + 1]) : user[i].unicode();
        i += pair ? 2 : 1;
        if (!accepts(c, false))
            return false;
    }
    return !holdsColon(user);
}

bool validIPv6(const QString& bracketed)
{
    if (bracketed.size() < 3 || !bracketed.endsWith(QLatin1Char(']')))
        return false;
    const QString inside = bracketed.mid(1, bracketed.size() - 2);
    const qsizetype zone = inside.indexOf(QLatin1String("%25"));
    const QString address = zone < 0 ? inside : inside.left(zone);
    if (zone >= 0) {
        static const QRegularExpression zoneName(QStringLiteral("^[A-Za-z0-9._~-]+$"));
        if (!zoneName.match(inside.mid(zone + 3)).hasMatch())
            return false;
    }
    static const QRegularExpression chars(QStringLiteral("^[0-9A-Fa-f:.]+$"));
    in6_addr parsed{};
    return chars.match(address).hasMatch() && ::inet_pton(AF_INET6, address.toLatin1().constData(), &parsed) == 1;
}

bool validHostName(const QString& host)
{
    // No label is empty: "." and ".." (a Windows device path, "\\.\") name no server.
    if (host.startsWith(QLatin1Char('-')) || host.startsWith(QLatin1Char('.')) || host.contains(QLatin1String("..")))
        return false;
    bool ascii = true;
    for (char32_t c : host.toUcs4()) {
        if (c < 0x80) {
            if (!isAsciiLetter(QChar(c)) && !isAsciiDigit(QChar(c)) && c != U'-' && c != U'.' && c != U'_')
                return false;
            continue;
        }
        ascii = false;
        if (!QChar::isLetterOrNumber(c) && !isMark(c))
            return false;
    }
    return ascii || !QUrl::toAce(host).isEmpty();
}

// "[user[:password]@]host[:port][rest]": the authority runs to the first "/",
// "?" or "#"; its user part is what stands before its last "@", the password
// what follows the user part's first ":".
std::optional<Address> readAuthority(const QString& scheme, const QString& text)
{
    Address address;
    address.scheme = scheme;
    qsizetype end = 0;
    while (end < text.size() && !QStringView(u"/?#").contains(text[end]))
        ++end;
    QString authority = text.left(end);
    address.rest = text.mid(end);
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        const QString userPart = authority.left(at);
        const qsizetype colon = userPart.indexOf(QLatin1Char(':'));
        address.user = colon < 0 ? userPart : userPart.left(colon);
        if (colon >= 0)
            address.password = percentDecoded(userPart.mid(colon + 1));
        if (!address.user.isEmpty() && !validUser(address.user))
            return std::nullopt;
        authority.remove(0, at + 1);
    }
    qsizetype colon = authority.indexOf(QLatin1Char(':'));
    if (authority.startsWith(QLatin1Char('['))) {
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        address.host = authority.left(close + 1);
        if (!validIPv6(address.host))
            return std::nullopt;
        colon = close + 1 < authority.size() ? close + 1 : -1;
        if (colon >= 0 && authority[colon] != QLatin1Char(':'))
            return std::nullopt;
    } else {
        address.host = colon < 0 ? authority : authority.left(colon);
        if (!validHostName(address.host))
            return std::nullopt;
    }
    if (colon >= 0) {
        address.port = authority.mid(colon + 1);
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
        if (!digits.match(address.port).hasMatch() || address.port.toInt() > 65535)
            return std::nullopt;
    }
    // A session is told that it misses its host; any other place needs one.
    const QString lower = scheme.toLower();
    if (address.host.isEmpty() && lower != QLatin1String("ssh") && lower != QLatin1String("sftp"))
        return std::nullopt;
    return address;
}

// A Windows share: the host, then a path that is literal text. It is kept with
// "/" for "\" and with what a URI would read otherwise ("%" before two hex
// digits, "?", "#") escaped, so that it reads back as the same place.
std::optional<Address> readShare(QString text)
{
    if (text.contains(QLatin1Char('/')))
        return std::nullopt;
    text.remove(0, 2);
    if (text.startsWith(QLatin1String("?\\"))) {
        // "\\?\" asks Windows to take the rest as it stands: only "UNC\" then
        // names a share.
        text.remove(0, 2);
        if (text.size() < 4 || text.left(3).compare(QLatin1String("UNC"), Qt::CaseInsensitive) != 0
            || text[3] != QLatin1Char('\\') || text[0].unicode() >= 0x80 || text[1].unicode() >= 0x80
            || text[2].unicode() >= 0x80)
            return std::nullopt;
        text.remove(0, 4);
    }
    Address address;
    address.scheme = QStringLiteral("smb");
    const qsizetype slash = text.indexOf(QLatin1Char('\\'));
    address.host = slash < 0 ? text : text.left(slash);
    if (address.host.isEmpty() || !validHostName(address.host))
        return std::nullopt;
    const QString path = slash < 0 ? QString() : text.mid(slash);
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path[i];
        if (c == QLatin1Char('\\'))
            address.rest += QLatin1Char('/');
        else if (c == QLatin1Char('%') && i + 2 < path.size() && isHex(path[i + 1]) && isHex(path[i + 2]))
            address.rest += QLatin1String("%25");
        else if (c == QLatin1Char('?'))
            address.rest += QLatin1String("%3F");
        else if (c == QLatin1Char('#'))
            address.rest += QLatin1String("%23");
        else
            address.rest += c;
    }
    return address;
}

// Whether what stands before an "@" could hide a colon: a colon or what is
// drawn like one, a mark with no letter under it, or a character of the kinds
// colon look-alikes belong to (punctuation signs of other scripts,
// mathematical signs, invisible format characters, unassigned or private
// code points). They are too many to list, so the whole kinds are refused;
// symbols, currency signs, brackets, dashes and quotes pass.
bool mayHideAColon(const QString& before)
{
    bool afterLetter = false;
    for (char32_t c : before.toUcs4()) {
        if (colonLike(c))
            return true;
        if (isMark(c)) {
            if (!afterLetter)
                return true;
            continue;
        }
        afterLetter = QChar::isLetter(c);
        if (c < 0x80)
            continue;
        switch (QChar::category(c)) {
        case QChar::Punctuation_Other:
        case QChar::Symbol_Math:
        case QChar::Other_Format:
        case QChar::Other_PrivateUse:
        case QChar::Other_NotAssigned:
        case QChar::Other_Surrogate:
            return true;
        default:
            break;
        }
    }
    return false;
}

// Whether a segment of `text` (split at "/" and "\") holds, in any reading (as
// it stands, NFKC-folded, percent-decoded any number of times, in any order),
// something that may be a colon before an "@": a password kept. Each decoding
// that changes a text shortens it, so the readings settle; a text with more
// readings than a typed address can have is taken to hide one.
bool keepsAPassword(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    constexpr size_t mostReadings = 256;
    for (const QString& segment : text.split(separators)) {
        std::vector<QString> forms{segment};
        for (size_t from = 0; from < forms.size();) {
            if (forms.size() > mostReadings)
                return true;
            const size_t to = forms.size();
            for (size_t i = from; i < to; ++i)
                for (const QString& next : {percentDecoded(forms[i]), forms[i].normalized(QString::NormalizationForm_KC)})
                    if (std::find(forms.begin(), forms.end(), next) == forms.end())
                        forms.push_back(next);
            from = to;
        }
        for (const QString& form : forms) {
            const qsizetype at = form.lastIndexOf(QLatin1Char('@'));
            if (at > 0 && mayHideAColon(form.left(at)))
                return true;
        }
    }
    return false;
}

QString encoded(const QString& text, const QString& keep)
{
    QString out;
    const QByteArray bytes = text.toUtf8();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                           || QByteArrayView("-._~!$&'()*+,;=").contains(c) || keep.contains(QLatin1Char(c));
        if (plain) {
            out += QLatin1Char(c);
        } else if (c == '%' && i + 2 < bytes.size() && isHex(QLatin1Char(bytes[i + 1])) && isHex(QLatin1Char(bytes[i + 2]))) {
            out += QLatin1Char('%');
        } else {
            out += QLatin1Char('%') + QString::asprintf("%02X", uint(uchar(c)));
        }
    }
    return out;
}

} // namespace

QString Address::text() const
{
    QString out = scheme + QStringLiteral("://");
    if (!user.isEmpty())
        out += user + QLatin1Char('@');
    out += host;
    if (!port.isEmpty())
        out += QLatin1Char(':') + port;
    return out + rest;
}

QString Address::uri(const QString& uriScheme) const
{
    QString out = uriScheme + QStringLiteral("://");
    if (!user.isEmpty())
        out += encoded(user, QString()) + QLatin1Char('@');
    if (host.startsWith(QLatin1Char('['))) {
        out += host;
    } else {
        const QByteArray ace = QUrl::toAce(host);
        out += ace.isEmpty() ? host.toLower() : QString::fromLatin1(ace);
    }
    if (!port.isEmpty())
        out += QLatin1Char(':') + port;
    // The path and query as a URI holds them, then one fragment.
    const qsizetype hash = rest.indexOf(QLatin1Char('#'));
    out += encoded(rest.left(hash), QStringLiteral(":@/?"));
    if (hash >= 0)
        out += QLatin1Char('#') + encoded(rest.mid(hash + 1), QStringLiteral(":@/?"));
    return out;
}

QString trimmed(const QString& text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && isHorizontalSpace(text[start]))
        ++start;
    while (end > start && isHorizontalSpace(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

QString percentDecoded(const QString& text)
{
    // Only "%" and two hex digits: a lenient decoder would make a ":" of "%1*".
    const QByteArray bytes = text.toUtf8();
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '%' && i + 2 < bytes.size() && isHex(QLatin1Char(bytes[i + 1])) && isHex(QLatin1Char(bytes[i + 2]))) {
            out += QByteArray::fromHex(bytes.mid(i + 1, 2));
            i += 2;
        } else {
            out += bytes[i];
        }
    }
    return QString::fromUtf8(out);
}

std::vector<QString> readings(const QString& text)
{
    std::vector<QString> out{text, text.normalized(QString::NormalizationForm_KC)};
    for (size_t from = 0, round = 0; round < 2; ++round) {
        const size_t to = out.size();
        for (size_t i = from; i < to; ++i) {
            const QString decoded = percentDecoded(out[i]);
            out.push_back(decoded);
            out.push_back(decoded.normalized(QString::NormalizationForm_KC));
        }
        from = to;
    }
    return out;
}

bool holdsColon(const QString& text)
{
    for (const QString& form : readings(text))
        for (char32_t c : form.toUcs4())
            if (colonLike(c))
                return true;
    return false;
}

std::optional<Address> read(const QString& typed)
{
    const QString text = trimmed(typed);
    for (char32_t c : text.toUcs4())
        if (isControl(c))
            return std::nullopt;
    std::optional<Address> address;
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*)://"));
    static const QRegularExpression slashesMissing(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:(?![0-9]{1,5}(?:[/?#]|$))"));
    if (text.startsWith(QLatin1String("\\\\"))) {
        address = readShare(text);
    } else if (text.startsWith(QLatin1String("//"))) {
        address = readAuthority(QStringLiteral("smb"), text.mid(2));
    } else if (const QRegularExpressionMatch match = scheme.match(text); match.hasMatch()) {
        address = readAuthority(match.captured(1), text.mid(match.capturedLength()));
    } else if (!text.contains(QLatin1String("://")) && !slashesMissing.match(text).hasMatch()) {
        address = readAuthority(QStringLiteral("smb"), text);
    }
    if (!address || keepsAPassword(address->text()))
        return std::nullopt;
    return address;
}

} // namespace NetworkAddress
