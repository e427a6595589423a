/*
 * Feeds a typed address to NetworkTool, gathers the texts it gives out under a name each, and
 * judges them with PasswordOracle. The address is judged first as typed, then again for each
 * candidate password with the marker in its place, since a password moved to where no colon and
 * "@" surround it can only be recognised as a known word. Nothing is kept between calls, and each
 * marked text is parsed afresh.
 */
#include "support/PasswordLeaks.h"

#include "support/PasswordOracle.h"
#include "tools/NetworkTool.h"

#include <QUrl>

namespace PasswordLeaks {

namespace {

bool spellsMarker(const QString& text)
{
    // Three readings are searched: as it stands, decoded once and decoded twice, so "%255Aq9Kx7Wv"
    // is found on the third pass. Case is ignored because host names are commonly lower-cased.
    QString reading = text;
    for (int round = 0; round < 3; ++round) {
        if (reading.contains(marker, Qt::CaseInsensitive))
            return true;
        reading = QUrl::fromPercentEncoding(reading.toUtf8());
    }
    return false;
}

// An output as the oracle reads it. In the percent-encoded addresses a
// backslash the encoder wrote as "%5C" still ends a segment, as it did in the
// text kept; that text is judged as it stands, so a "%5C" typed there splits
// nothing.
bool holdsPassword(const QString& what, const QString& text)
{
    if (what != QLatin1String("mountUri") && what != QLatin1String("openUri"))
        return PasswordOracle::holdsPassword(text);
    return PasswordOracle::holdsPassword(QString(text).replace(QLatin1String("%5C"), QLatin1String("\\"), Qt::CaseInsensitive));
}

} // namespace

std::vector<std::pair<QString, QString>> outputs(const QString& typed)
{
    std::vector<std::pair<QString, QString>> out;
    // Asked before parsing, so a stored text is still judged when parse() refuses the address.
    if (const std::optional<QString> stored = NetworkTool::storedAddress(typed))
        out.emplace_back(QStringLiteral("stored"), *stored);
    const std::optional<NetworkTool::Target> target = NetworkTool::parse(typed);
    if (!target)
        return out;
    out.emplace_back(QStringLiteral("text"), target->text);
    out.emplace_back(QStringLiteral("user"), target->user);
    out.emplace_back(QStringLiteral("host"), target->host);
    out.emplace_back(QStringLiteral("mountUri"), NetworkTool::mountUri(*target));
    out.emplace_back(QStringLiteral("openUri"), NetworkTool::openUri(*target));
    out.emplace_back(QStringLiteral("sessionTarget"), NetworkTool::sessionTarget(*target));
    if (const auto argv = NetworkTool::sessionArguments(*target))
        for (const std::string& arg : *argv)
            out.emplace_back(QStringLiteral("session argument"), QString::fromStdString(arg));
    return out;
}

QStringList leaks(const QString& typed, size_t maxSpans)
{
    QStringList out;
    for (const auto& [what, text] : outputs(typed))
        if (holdsPassword(what, text))
            out << QStringLiteral("%1 holds a password: %2").arg(what, text);
    const std::vector<PasswordOracle::Span> spans = PasswordOracle::passwordSpans(typed, maxSpans);
    for (size_t i = 0; i < spans.size(); ++i) {
        // Each span starts from a fresh copy, because the marker's length would shift the offsets
        // of later spans. In "u:pw@h" the span 2 to 4 gives "u:Zq9Kx7Wv@h"; an empty span, as in
        // "u:@h", has the marker inserted.
        QString marked = typed;
        marked.replace(spans[i].from, spans[i].to - spans[i].from, marker);
        for (const auto& [what, text] : outputs(marked)) {
            if (spellsMarker(text))
                out << QStringLiteral("%1 gives out the password of %2: %3").arg(what, marked, text);
            else if (holdsPassword(what, text))
                out << QStringLiteral("%1 holds a password for %2: %3").arg(what, marked, text);
        }
    }
    return out;
}

} // namespace PasswordLeaks
