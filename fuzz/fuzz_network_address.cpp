// The network address parser over any typed text, for its two promises.
// No text that is stored or shown holds the password typed, in any reading of
// it (as it stands, NFKC-folded, percent-decoded once or twice), whether read
// as a text, as a URL or as an address again. An address the URL reader reads
// with no password is stored as the same place, as typed. An accepted address
// also never gives a session program a host or user it would take for an option.
#include "FuzzSupport.h"
#include "tools/NetworkAddress.h"
#include "tools/NetworkTool.h"

#include <QRegularExpression>
#include <QUrl>

#include <cctype>

namespace {

using NetworkAddress::readings;

bool readsAPassword(const QString& text)
{
    for (const QString& form : readings(text)) {
        for (const QString& url : {form, QStringLiteral("smb://") + form})
            for (QUrl::ParsingMode mode : {QUrl::StrictMode, QUrl::TolerantMode}) {
                const QUrl read(url, mode);
                if (read.isValid() && !read.password().isEmpty())
                    return true;
            }
        if (const auto again = NetworkTool::parse(form); again && !again->password.isEmpty())
            return true;
    }
    return false;
}

bool anyReadingHolds(const QString& text, const QString& needle)
{
    for (const QString& form : readings(text))
        if (form.contains(needle, Qt::CaseInsensitive))
            return true;
    return false;
}

bool samePlace(const QUrl& a, const QUrl& b)
{
    constexpr auto decoded = QUrl::FullyDecoded;
    return a.scheme() == b.scheme() && a.userName(decoded) == b.userName(decoded) && a.host() == b.host()
           && a.port() == b.port() && a.path(decoded) == b.path(decoded) && a.query(decoded) == b.query(decoded)
           && a.fragment(decoded) == b.fragment(decoded);
}

// The typed text as the kept one ends: a Windows share's path with "/" for
// "\\" and with what a URI would read otherwise escaped.
QString asKept(const QString& typed)
{
    if (!typed.startsWith(QLatin1String("\\\\")))
        return typed;
    QString out;
    for (qsizetype i = 0; i < typed.size(); ++i) {
        const QChar c = typed[i];
        if (c == QLatin1Char('\\'))
            out += QLatin1Char('/');
        else if (c == QLatin1Char('%') && i + 2 < typed.size() && isxdigit(typed[i + 1].unicode()) && typed[i + 1].unicode() < 0x80
                 && isxdigit(typed[i + 2].unicode()) && typed[i + 2].unicode() < 0x80)
            out += QLatin1String("%25");
        else if (c == QLatin1Char('?'))
            out += QLatin1String("%3F");
        else if (c == QLatin1Char('#'))
            out += QLatin1String("%23");
        else
            out += c;
    }
    return out;
}

// Where the password could have gone in `kept`, a text built as
// scheme://[user@]host[:port][path][?query][#fragment]: its host, port, path,
// query and fragment are those typed, as they stand; its user part is the user
// name the reader read, with no colon or look-alike in any reading. What the
// password spells there is the place's own text (a user "%3F" holds "3F").
void checkPasswordIsGone(const QString& typed, const NetworkTool::Target& read, const QString& kept)
{
    const qsizetype from = kept.indexOf(QLatin1String("://")) + 3;
    FUZZ_CHECK(from >= 3);
    qsizetype to = from;
    while (to < kept.size() && !QStringView(u"/?#").contains(kept[to]))
        ++to;
    const QString authority = kept.mid(from, to - from);
    const qsizetype at = authority.indexOf(QLatin1Char('@'));
    const QString tail = authority.mid(at + 1) + kept.mid(to);
    FUZZ_CHECK(asKept(NetworkAddress::trimmed(typed)).endsWith(tail));
    if (at >= 0) {
        FUZZ_CHECK(!NetworkAddress::holdsColon(authority.left(at)));
        FUZZ_CHECK(NetworkAddress::percentDecoded(authority.left(at)) == read.user);
    }
    // The same place typed with a password that nothing else spells: no
    // reading of what is kept for it holds that password.
    const QString marker = QStringLiteral("Zq9Kx7Wv");
    if (anyReadingHolds(kept, marker))
        return;
    const QString withMarker = kept.left(from) + (at >= 0 ? authority.left(at) : QString()) + QLatin1Char(':') + marker
                               + QLatin1Char('@') + tail;
    const std::optional<NetworkTool::Target> marked = NetworkTool::parse(withMarker);
    FUZZ_CHECK(marked.has_value() && marked->password == marker);
    FUZZ_CHECK(!anyReadingHolds(marked->text, marker));
}

// The URL a text typed with a scheme, or as a plain share, stands for. A text
// led by a network scheme and one colon ("smb:/server") is refused by design:
// it is that scheme's address with its "//" missing.
std::optional<QString> plainUrl(const QString& typed)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    static const QRegularExpression missingSlashes(QStringLiteral("^(smb|cifs|afp|nfs|https?|webdavs?|s?ftp|ssh):"),
                                                   QRegularExpression::CaseInsensitiveOption);
    if (scheme.match(typed).hasMatch())
        return typed;
    if (!typed.contains(QLatin1String("://")) && !typed.startsWith(QLatin1Char('/')) && !typed.startsWith(QLatin1Char('\\'))
        && !missingSlashes.match(typed).hasMatch())
        return QStringLiteral("smb://") + typed;
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString typed = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QString> stored = NetworkTool::storedAddress(typed);
    const std::optional<NetworkTool::Target> target = NetworkTool::parse(typed);
    FUZZ_CHECK(stored.has_value() <= target.has_value());
    if (target) {
        // What is kept and shown reads as the very place typed, without a
        // password, and is kept again as it is.
        FUZZ_CHECK(!readsAPassword(target->text));
        checkPasswordIsGone(typed, *target, target->text);
        const std::optional<NetworkTool::Target> again = NetworkTool::parse(target->text);
        FUZZ_CHECK(again.has_value() && again->text == target->text);
        FUZZ_CHECK(again->scheme == target->scheme && again->user == target->user && again->host == target->host
                   && again->port == target->port && again->password.isEmpty());
        FUZZ_CHECK(!NetworkAddress::holdsColon(target->user));
        const QString mounted = NetworkTool::mountUri(*target);
        FUZZ_CHECK(mounted == NetworkTool::mountUri(*again));
        FUZZ_CHECK(!readsAPassword(mounted));
        FUZZ_CHECK(!readsAPassword(NetworkTool::openUri(*target)));
        if (const auto argv = NetworkTool::sessionArguments(*target)) {
            FUZZ_CHECK(argv->size() >= 3);
            FUZZ_CHECK((*argv)[argv->size() - 2] == "--");
            FUZZ_CHECK(!argv->back().empty() && argv->back()[0] != '-');
        }
    }
    if (stored) {
        FUZZ_CHECK(*stored == target->text && !target->host.isEmpty());
        // Read back from the setting, it is the same place again.
        const std::vector<NetworkTool::Place> read = NetworkTool::parse(QStringList{QStringLiteral("P\t") + *stored});
        FUZZ_CHECK(read.size() == 1 && read[0].url == *stored && NetworkTool::connectable(read[0]));
    }

    // An address the URL reader reads with a host and no password is stored
    // as typed, unless its user part holds a colon's look-alike or its host or
    // user would reach a program as an option.
    const QString trimmed = NetworkAddress::trimmed(typed);
    const std::optional<QString> url = plainUrl(trimmed);
    if (!url)
        return 0;
    const QUrl plain(*url, QUrl::StrictMode);
    if (!plain.isValid() || plain.host().isEmpty() || !plain.password().isEmpty())
        return 0;
    const qsizetype from = url->indexOf(QLatin1String("://")) + 3;
    qsizetype to = from;
    while (to < url->size() && !QStringView(u"/?#").contains((*url)[to]))
        ++to;
    const QString authority = url->mid(from, to - from);
    const qsizetype at = authority.indexOf(QLatin1Char('@'));
    const QString userPart = at < 0 ? QString() : authority.left(at);
    if (NetworkAddress::holdsColon(userPart.section(QLatin1Char(':'), 0, 0))
        || NetworkTool::unsafeForAProgram(plain.host()) || NetworkTool::unsafeForAProgram(plain.userName()))
        return 0;
    // The grammar refuses more than the URL reader does; what it keeps is the
    // place the reader reads, as typed but for an empty user part.
    if (!stored)
        return 0;
    FUZZ_CHECK(samePlace(QUrl(*stored, QUrl::StrictMode), plain));
    if (!userPart.contains(QLatin1Char(':')) && (at < 0 || !userPart.isEmpty()))
        FUZZ_CHECK(*stored == *url);
    return 0;
}
