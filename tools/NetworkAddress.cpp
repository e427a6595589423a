#include "tools/NetworkAddress.h"

#include <QRegularExpression>

#include <cctype>

namespace NetworkAddress {

namespace {

bool isHorizontalSpace(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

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

// The URL a typed text stands for, before the reader reads it.
std::optional<QString> asUrl(const QString& text)
{
    if (text.startsWith(QLatin1String("\\\\"))) {
        QString share = text.mid(2);
        // "\\?\" asks Windows to take the rest as it stands: "UNC\" then names
        // a share, a drive letter a local disk.
        if (share.startsWith(QLatin1String("?\\"))) {
            share.remove(0, 2);
            static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
            if (share.startsWith(QLatin1String("UNC\\"), Qt::CaseInsensitive))
                share.remove(0, 4);
            else if (drive.match(share).hasMatch())
                return std::nullopt;
        }
        return QStringLiteral("smb://") + share.replace(QLatin1Char('\\'), QLatin1Char('/'));
    }
    if (text.startsWith(QLatin1String("//")))
        return QStringLiteral("smb:") + text;
    if (text.contains(QLatin1String("://")))
        return text;
    // A share typed without a scheme. A text led by a network scheme and one
    // colon is that scheme's address with its "//" missing (smb:/server): it
    // names no host, and is not taken for a server named "smb".
    static const QRegularExpression scheme(QStringLiteral("^(smb|cifs|afp|nfs|https?|webdavs?|s?ftp|ssh):"),
                                           QRegularExpression::CaseInsensitiveOption);
    if (scheme.match(text).hasMatch())
        return std::nullopt;
    return QStringLiteral("smb://") + text;
}

bool samePlace(const QUrl& a, const QUrl& b)
{
    constexpr auto encoded = QUrl::FullyEncoded;
    return a.scheme() == b.scheme() && a.userName(encoded) == b.userName(encoded) && a.host(encoded) == b.host(encoded)
           && a.port() == b.port() && a.path(encoded) == b.path(encoded) && a.hasQuery() == b.hasQuery()
           && a.query(encoded) == b.query(encoded) && a.hasFragment() == b.hasFragment()
           && a.fragment(encoded) == b.fragment(encoded);
}

} // namespace

QString Address::text() const
{
    QString out = scheme + QStringLiteral("://");
    if (hasUserPart)
        out += user + QLatin1Char('@');
    out += host;
    return out + port + rest;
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

namespace {

// "%" and two hex digits as the byte they stand for, anything else as it
// stands: a lenient decoder would make a ":" of "%1*".
QString percentDecoded(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '%' && i + 2 < bytes.size() && std::isxdigit(uchar(bytes[i + 1]))
            && std::isxdigit(uchar(bytes[i + 2]))) {
            out += QByteArray::fromHex(bytes.mid(i + 1, 2));
            i += 2;
        } else {
            out += bytes[i];
        }
    }
    return QString::fromUtf8(out);
}

} // namespace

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
            if (c == U':' || looksLikeColon(c))
                return true;
    return false;
}

std::optional<Address> read(const QString& typed)
{
    const std::optional<QString> text = asUrl(trimmed(typed));
    if (!text)
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    static const QRegularExpression schemePart(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    const qsizetype from = schemePart.match(*text).capturedLength();
    if (!url.isValid() || url.scheme().isEmpty() || from == 0)
        return std::nullopt;

    // The parts are split where the reader splits them: the authority runs to
    // the first "/", "?" or "#"; its user part ends at its first "@" and the
    // password starts after the user part's first ":"; a port follows the
    // host's last ":" outside an IPv6 address's brackets.
    Address address;
    address.url = url;
    address.scheme = text->left(from - 3);
    qsizetype to = from;
    while (to < text->size() && !QStringView(u"/?#").contains((*text)[to]))
        ++to;
    QString authority = text->mid(from, to - from);
    address.rest = text->mid(to);
    const qsizetype at = authority.indexOf(QLatin1Char('@'));
    if (at >= 0) {
        address.hasUserPart = true;
        address.user = authority.left(at).section(QLatin1Char(':'), 0, 0);
        authority.remove(0, at + 1);
    }
    qsizetype colon = authority.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0 && authority.startsWith(QLatin1Char('[')) && authority.indexOf(QLatin1Char(']')) > colon)
        colon = -1;
    address.host = colon < 0 ? authority : authority.left(colon);
    address.port = colon < 0 ? QString() : authority.mid(colon);

    // A colon left in the user part, or what stands for one, is a password
    // the reader did not find: such an address is not kept.
    if (holdsColon(address.user))
        return std::nullopt;
    // What is kept must be this very place, read back without a password.
    const QUrl kept(address.text(), QUrl::StrictMode);
    if (!kept.isValid() || !kept.password().isEmpty() || !samePlace(kept, url))
        return std::nullopt;
    return address;
}

} // namespace NetworkAddress
