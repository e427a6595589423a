#pragma once

#include <QByteArray>
#include <QUrl>
#include <optional>
#include <string>
#include <vector>

// File URIs made from and read back into path bytes. A name that is not valid
// UTF-8 travels percent-encoded byte for byte, so it survives the clipboard,
// drag and drop and launches unchanged.
namespace FileUrls {

// "file://" and the path with every byte outside the unreserved set and "/" escaped.
QByteArray uri(const std::string& path);
QUrl url(const std::string& path);
// The path of a "file:" URI (empty host or "localhost"); none for any other URI.
std::optional<std::string> path(const QByteArray& uri);
std::optional<std::string> path(const QUrl& url);
// The file paths of a text/uri-list body, in order; comments and other schemes are skipped.
std::vector<std::string> fromUriList(const QByteArray& list);
// A text/uri-list body: one URI per line, each ended by CR LF.
QByteArray toUriList(const std::vector<std::string>& paths);

} // namespace FileUrls
