/*
 * Turns path bytes into percent-encoded file URIs and back, working on bytes throughout so that no
 * text decoding can alter a name. The list functions apply the single-URI ones entry by entry.
 */
#include "platform/FileUrls.h"

namespace FileUrls {

QByteArray uri(const std::string& path)
{
    const QByteArray raw(path.data(), qsizetype(path.size()));
    return QByteArrayLiteral("file://") + raw.toPercentEncoding("/");
}

QUrl url(const std::string& path) { return QUrl::fromEncoded(uri(path), QUrl::StrictMode); }

std::optional<std::string> path(const QByteArray& text)
{
    QByteArray u = text.trimmed();
    if (!u.startsWith("file:"))
        return std::nullopt;
    u = u.mid(5);
    if (u.startsWith("//")) {
        const qsizetype slash = u.indexOf('/', 2);
        if (slash < 0)
            return std::nullopt;
        const QByteArray host = u.mid(2, slash - 2);
        if (!host.isEmpty() && host != "localhost")
            return std::nullopt;
        u = u.mid(slash);
    }
    if (!u.startsWith('/'))
        return std::nullopt;
    // A query or fragment is not part of a local path.
    const qsizetype cut = u.indexOf('#');
    if (cut >= 0)
        u.truncate(cut);
    // Decoded only after the cut, so an escaped "%23" stays in the name as "#".
    const QByteArray bytes = QByteArray::fromPercentEncoding(u);
    // "%00" decodes to a NUL, which would end a C path early.
    if (bytes.contains('\0'))
        return std::nullopt;
    return std::string(bytes.constData(), size_t(bytes.size()));
}

std::optional<std::string> path(const QUrl& url) { return path(url.toEncoded()); }

std::vector<std::string> fromUriList(const QByteArray& list)
{
    std::vector<std::string> out;
    for (const QByteArray& line : list.split('\n')) {
        // Trimming also drops the CR that splitting at LF leaves behind.
        const QByteArray entry = line.trimmed();
        if (entry.isEmpty() || entry.startsWith('#'))
            continue;
        if (std::optional<std::string> p = path(entry))
            out.push_back(std::move(*p));
    }
    return out;
}

QByteArray toUriList(const std::vector<std::string>& paths)
{
    QByteArray out;
    for (const std::string& p : paths)
        out += uri(p) + "\r\n";
    return out;
}

} // namespace FileUrls
