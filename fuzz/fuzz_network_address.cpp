// The network address parser over any typed text, for its promises. Nothing it
// gives out (the stored address, the target's text, user and host, the mount
// and open addresses, a session's arguments) holds a password by the tests'
// oracle, which reads the text its own way: any text between a colon or
// anything taken for one and a later "@" in one segment. The same text with a
// marker in place of each such span gives the marker out nowhere. What is kept
// is kept again as it is; a plain address with a scheme is kept as typed; no
// host or user becomes a session program's option.
#include "FuzzSupport.h"
#include "support/PasswordLeaks.h"
#include "support/PasswordOracle.h"
#include "tools/NetworkAddress.h"
#include "tools/NetworkTool.h"

#include <QRegularExpression>

#include <algorithm>
#include <cctype>

namespace {

// Whether a segment holds, before an "@", in the text or once it is decoded
// or folded, a character of the kinds colon look-alikes belong to (other
// punctuation, mathematical signs, format, private or unassigned code
// points, a mark over no letter): such a plain address may be refused by design.
bool signOfALookAlikeKindBeforeAnAt(const QString& typed)
{
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    for (const QString& segment : typed.split(separators)) {
        // Every reading: as it stands, folded, and decoded any number of
        // times, in any order, until nothing new comes.
        std::vector<QString> forms{segment};
        for (size_t from = 0; from < forms.size() && forms.size() < 512;) {
            const size_t to = forms.size();
            for (size_t i = from; i < to; ++i)
                for (const QString& next : {PasswordOracle::decodedOnce(forms[i]), forms[i].normalized(QString::NormalizationForm_KC)})
                    if (std::find(forms.begin(), forms.end(), next) == forms.end())
                        forms.push_back(next);
            from = to;
        }
        if (forms.size() > 256)
            return true; // more readings than the parser looks through: refused by design
        for (const QString& form : forms) {
            const qsizetype at = form.lastIndexOf(QLatin1Char('@'));
            bool afterLetter = false;
            for (char32_t c : form.left(at < 0 ? 0 : at).toUcs4()) {
                const QChar::Category kind = QChar::category(c);
                const bool mark = kind == QChar::Mark_NonSpacing || kind == QChar::Mark_SpacingCombining
                                  || kind == QChar::Mark_Enclosing;
                // A mark over no letter (NFKC makes " " + U+0306 of a breve),
                // or a colon before an "@" that only a reading makes (a
                // fullwidth at sign folded).
                if ((mark && !afterLetter) || PasswordOracle::isColonLike(c))
                    return true;
                if (!mark)
                    afterLetter = QChar::isLetter(c);
                switch (kind) {
                case QChar::Punctuation_Other:
                case QChar::Symbol_Math:
                case QChar::Other_Format:
                case QChar::Other_PrivateUse:
                case QChar::Other_NotAssigned:
                case QChar::Other_Surrogate:
                    if (c >= 0x80)
                        return true;
                    break;
                default:
                    break;
                }
            }
        }
    }
    return false;
}

// A text led by a lower-case scheme and "://", a host name of ASCII letters,
// digits, dots and hyphens (labels begin and end with a letter or digit), an
// optional port, then anything without a control character: a plain address,
// kept as typed unless it holds a password by the oracle.
bool plainWithScheme(const QString& typed)
{
    static const QRegularExpression shape(QStringLiteral(
        "\\A[a-z][a-z0-9+.-]*://[A-Za-z0-9]+(?:(?:[.]|-+)[A-Za-z0-9]+)*(:[0-9]{1,5})?(?:[/?#][^\\x00-\\x1F\\x7F-\\x9F]*)?\\z"));
    const QRegularExpressionMatch match = shape.match(typed);
    if (!match.hasMatch() || PasswordOracle::holdsPassword(typed) || typed.back().isSpace()
        || signOfALookAlikeKindBeforeAnAt(typed))
        return false;
    const QString port = match.captured(1);
    return port.isEmpty() || port.mid(1).toInt() <= 65535;
}

// The typed text as the kept one ends: a Windows share's path with "/" for
// "\\" and with what a URI would read otherwise escaped.
QString asKept(const QString& typed)
{
    if (!typed.startsWith(QLatin1String("\\\\")))
        return typed;
    auto isHex = [](QChar c) { return c.unicode() < 0x80 && std::isxdigit(c.unicode()); };
    QString out;
    for (qsizetype i = 0; i < typed.size(); ++i) {
        const QChar c = typed[i];
        if (c == QLatin1Char('\\'))
            out += QLatin1Char('/');
        else if (c == QLatin1Char('%') && i + 2 < typed.size() && isHex(typed[i + 1]) && isHex(typed[i + 2]))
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

// What is kept after its user part (host, port, path, query, fragment) is what
// was typed, as it stood.
void checkKeptAsTyped(const QString& typed, const QString& kept)
{
    const qsizetype from = kept.indexOf(QLatin1String("://")) + 3;
    FUZZ_CHECK(from >= 3);
    qsizetype to = from;
    while (to < kept.size() && !QStringView(u"/?#").contains(kept[to]))
        ++to;
    const QString authority = kept.mid(from, to - from);
    const QString tail = authority.mid(authority.lastIndexOf(QLatin1Char('@')) + 1) + kept.mid(to);
    FUZZ_CHECK(asKept(NetworkAddress::trimmed(typed)).endsWith(tail));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString typed = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QString> stored = NetworkTool::storedAddress(typed);
    const std::optional<NetworkTool::Target> target = NetworkTool::parse(typed);
    FUZZ_CHECK(stored.has_value() <= target.has_value());

    const QStringList leaks = PasswordLeaks::leaks(typed, 8);
    for (const QString& leak : leaks)
        std::fprintf(stderr, "%s\n", qPrintable(leak));
    FUZZ_CHECK(leaks.isEmpty());

    if (target) {
        // What is kept and shown is kept again as it is, and names the same place.
        const std::optional<NetworkTool::Target> again = NetworkTool::parse(target->text);
        FUZZ_CHECK(again.has_value() && again->text == target->text);
        checkKeptAsTyped(typed, target->text);
        FUZZ_CHECK(again->password.isEmpty() && again->user == target->user && again->host == target->host
                   && again->port == target->port && again->scheme == target->scheme);
        FUZZ_CHECK(NetworkTool::mountUri(*again) == NetworkTool::mountUri(*target));
        FUZZ_CHECK(NetworkTool::openUri(*again) == NetworkTool::openUri(*target));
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
    if (plainWithScheme(typed))
        FUZZ_CHECK(stored == typed);
    return 0;
}
