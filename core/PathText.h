#pragma once

#include <QString>
#include <QStringDecoder>
#include <string>

// Paths and names are kept as the raw bytes the system gave us; these two
// conversions are the only bridge to display text. Bytes that are not valid
// UTF-8 show as replacement characters but the stored path stays exact.
inline QString pathText(const std::string& bytes)
{
    // A name may begin with U+FEFF, which plain UTF-8 decoding takes for a
    // byte order mark and drops: the name would show as another one.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        return decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    }
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

inline std::string pathBytes(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), size_t(utf8.size()));
}
