/*
 * Converts byte paths to storable text and back without losing a byte, singly or as lists that
 * keep their order.
 */
#include "core/PathSetting.h"

#include "core/PathText.h"

#include <QByteArray>

namespace {

const QLatin1String escapedPrefix("file://");

} // namespace

namespace PathSetting {

QString toText(const std::string& path)
{
    const QString text = pathText(path);
    // The round trip is the test for valid UTF-8: in "/data/caf\xE9" the last byte decodes to a
    // replacement character, which encodes as three other bytes, so the comparison fails and the
    // path is escaped.
    if (pathBytes(text) == path)
        return text;
    const QByteArray raw(path.data(), qsizetype(path.size()));
    return escapedPrefix + QString::fromLatin1(raw.toPercentEncoding("/"));
}

std::string fromText(const QString& text)
{
    if (!text.startsWith(escapedPrefix))
        return pathBytes(text);
    const QByteArray raw = QByteArray::fromPercentEncoding(text.mid(escapedPrefix.size()).toLatin1());
    return std::string(raw.constData(), size_t(raw.size()));
}

QStringList toTexts(const std::vector<std::string>& paths)
{
    QStringList out;
    out.reserve(qsizetype(paths.size()));
    for (const std::string& path : paths)
        out << toText(path);
    return out;
}

std::vector<std::string> fromTexts(const QStringList& texts)
{
    std::vector<std::string> out;
    out.reserve(size_t(texts.size()));
    for (const QString& text : texts)
        out.push_back(fromText(text));
    return out;
}

} // namespace PathSetting
