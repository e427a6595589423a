#pragma once

#include <QString>
#include <QStringList>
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

// The places of the setting "NetPlaces" (texts "name<TAB>address"), read anew
// at every call; an element that is not a text splitting into exactly two parts
// is not a place and is not listed. An address is read as a typed one is and
// comes back as it is kept (see storedAddress); one that cannot be read comes
// back as it stands.
std::vector<Place> places();
// Replaces the stored places: each address as storedAddress keeps it, a tab in
// a name as a space. An address that cannot be read is written back only as it
// already stood in the setting, never rewritten, and is otherwise not stored.
// The stored elements that are not places are written back unchanged, each
// after the place it followed (or the nearest earlier one still stored).
void setPlaces(const std::vector<Place>& places);
// The places of a "NetPlaces" list (tests).
std::vector<Place> parse(const QStringList& stored);

// Whether a place's address can be read, and so connected.
bool connectable(const Place& place);
// What the window, the home screen and the navigation pane show of a place. A
// text that cannot be read is not shown, since where a password stands in it
// is unknown: only that it cannot be connected, and its own name if it has one.
QString shownName(const Place& place);
QString shownAddress(const Place& place);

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

// A typed address read into its parts.
struct Target {
    QString scheme;   // lower case
    QString user;     // percent escapes decoded: what a program or the mount gets; empty when none
    QString password; // percent escapes decoded; in memory only, for the mount
    QString host;     // as a program gets it: an IPv6 address without its brackets
    int port = -1;
    QString text;     // kept and shown: scheme://[user@]host[:port][rest] rebuilt from the parts, no password
    Action action = Action::Open;
};

// Reads the address once into its parts (NetworkAddress::read). Nothing for an
// address it cannot read, that names no host (a session address excepted: it is
// told it misses one), or whose host or user begins with "-" or holds white
// space or control characters (it would reach a program as an option or break
// its command line).
std::optional<Target> parse(const QString& address);
// The address kept and shown for a typed one: rebuilt from its parts without
// the password, so an address typed without one is kept as typed. Nothing for
// one that parse refuses or that names no host.
std::optional<QString> storedAddress(const QString& address);
// Whether a host or user begins with "-" or holds white space or control
// characters: a program would take it for an option, or its command line break.
bool unsafeForAProgram(const QString& part);
// The URI GIO mounts for a mount target, percent-encoded (a space as %20,
// {}"|\\ and non-ASCII as UTF-8 escapes, an escape typed kept, a stray % as
// %25; an international host in its ASCII form): smb, afp and nfs as they are,
// cifs as smb, http and webdav as dav, https and webdavs as davs. Never a
// password.
QString mountUri(const Target& target);
// The URI handed to the application registered for the scheme: encoded as the
// mount's, the scheme in lower case, never the password (the application asks
// for it; a command line is readable by every local user).
QString openUri(const Target& target);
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
