#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The saved network places and the one way to connect to an address: file-server
// shares are mounted through GIO and shown in a pane, secure-shell and
// file-transfer addresses open a session, anything else goes to the
// application registered for its scheme. The window lives in NetworkWindow.
namespace NetworkTool {

struct Place {
    QString name;
    QString url;
    bool operator==(const Place&) const = default;
};

using Navigate = std::function<void(const std::string& folder)>;
using Status = std::function<void(const QString& text)>;
// Opens a session in the active pane: title, then the program's full path and
// its arguments. False when there is no pane to open it in.
using OpenSession = std::function<bool(const QString& title, const std::vector<std::string>& argv)>;

// The places of the setting "NetPlaces" (entries "name<TAB>address"), read anew
// at every call; an entry that does not split into exactly two parts is skipped.
std::vector<Place> places();
// Replaces the stored places. A tab inside a name or an address becomes a space
// and a password inside an address is dropped, so nothing is stored that would
// not come back or that should not be kept.
void setPlaces(const std::vector<Place>& places);
// The entries of a "NetPlaces" list (tests).
std::vector<Place> parse(const QStringList& stored);

// Set once at start by the main controller.
inline OpenSession openSession;
// Shows the mounted volumes in the active pane, as the Go menu's item does; set
// once at start by the main controller.
inline std::function<void()> showVolumes;

void connect(const QString& address, const Status& status, const Navigate& navigate);
// Opens a new network window; `navigate` shows a folder in a pane.
void show(const Navigate& navigate);

// What connecting does with a scheme.
enum class Action { Mount, Session, Open };

// A typed address made into a URL.
struct Target {
    QUrl url;       // with the password, if one was typed: it reaches the mount in memory only
    QString scheme; // lower case
    QString text;   // the address as shown in texts: normalised, without its password
    Action action = Action::Open;
};

// Trims the address, turns a Windows share (\\server\share) or a text without
// "://" into an smb address and makes the URL. Nothing for an address that is
// not a valid URL, has no scheme, whose host or user begins with "-" or holds
// white space or control characters (it would reach a program as an option or
// break its command line), or that is another place once its password is
// taken out (a password holding "/" or "#" would be read as a port and a path).
std::optional<Target> parse(const QString& address);
// The address with its password (if any) removed, otherwise as typed. Applied
// to any text, parsed or not: the password may hold "/", "?", "#" or "[", its
// colon or at sign may be a look-alike or "%3A", and the address may be led by
// quotes, brackets or characters that draw nothing.
QString withoutPassword(const QString& address);
// The URI GIO mounts for a mount target: smb, afp and nfs as they are, cifs as
// smb, http and webdav as dav, https and webdavs as davs.
QString mountUri(const Target& target);
// "/usr/bin/ssh" or "/usr/bin/sftp", the port option, "--" and [user@]host;
// nothing when the address has no host.
std::optional<std::vector<std::string>> sessionArguments(const Target& target);
// "[user@]host".
QString sessionTarget(const Target& target);

// Shell quoting in single quotes.
std::string shellQuote(const std::string& text);
// Writes the script that runs a session in a terminal window and then removes
// itself: created exclusively under a random name in the private runtime folder
// (PrivateTemp::runtimeRoot), mode 0700. Its path, or nothing when it cannot be
// written.
std::optional<std::string> writeSessionScript(const std::string& scheme, const std::vector<std::string>& argv);

} // namespace NetworkTool
