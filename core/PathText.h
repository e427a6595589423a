#pragma once

#include <QString>
#include <string>

// Paths and names are kept as the raw bytes the system gave us; these two
// conversions are the only bridge to display text. Bytes that are not valid
// UTF-8 show as replacement characters but the stored path stays exact.
inline QString pathText(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

inline std::string pathBytes(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), size_t(utf8.size()));
}
