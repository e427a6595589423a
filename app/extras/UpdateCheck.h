#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <array>
#include <functional>
#include <optional>

// The start-up question that offers a newer version: one request for the
// maker's "version.txt", then, on the main thread, a comparison with the
// running version and the "UpdateSkipped" store. Every failure is silent.
namespace UpdateCheck {

// The running version and the key of this platform's line in "version.txt".
inline constexpr const char* builtInVersion = "1.0.96";
inline constexpr const char* platformKey = "linux";
// At most this many bytes of the reply are looked at.
inline constexpr int replyLimit = 2000;

using Components = std::array<qint64, 3>;
using Done = std::function<void(std::optional<QString>)>;

// Starts the check when "UpdateCheck" is on; returns at once.
void checkAtStartup();
// Asks the server for "version.txt" and calls `done` on the main thread with
// the value of this platform's line, or with nothing when any step fails.
void latest(Done done);
// The value of the first line "key=version" whose value is a version.
std::optional<QString> parse(const QString& text, const QString& key);
// A version's three integers; nothing unless it is exactly three decimal integers.
std::optional<Components> components(const QString& version);
// True when both are versions and `a` comes after `b`.
bool newer(const QString& a, const QString& b);
// The text of a reply's head. `head` holds the reply's first bytes, at most
// `replyLimit`; `cut` says more followed. A cut reply keeps only its complete
// lines, so a character or a version split at the limit is never read.
// Nothing when the kept bytes are not valid UTF-8.
std::optional<QString> decodeHead(const QByteArray& head, bool cut);
// With a remote version: asks whether to open the download page, unless it is
// not newer than the running one or the user declined it before.
void decide(const std::optional<QString>& remote);

// The addresses on the maker's server.
QUrl versionUrl();
QUrl downloadUrl();
// Points both addresses at another server ("http://127.0.0.1:port"); an empty
// URL restores the built-in host.
void setServerForTesting(const QUrl& base);

} // namespace UpdateCheck
