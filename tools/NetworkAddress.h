#pragma once

#include <QString>
#include <QUrl>
#include <optional>
#include <vector>

// A typed network address read once into its parts, as the URL reader (QUrl)
// reads it, and the address rebuilt from those parts without its password.
// Nothing is ever cut out of the typed text: what is kept is what was read.
namespace NetworkAddress {

struct Address {
    QUrl url; // the reader's reading, password included (it reaches the mount in memory only)
    // The parts as they were typed, so that an address without a password is
    // kept as typed: the scheme with its case, the user name and the host with
    // their encoding, the port's digits, and the path, query and fragment.
    QString scheme;
    QString user;
    bool hasUserPart = false; // an "@" ended a user part, if only an empty one
    QString host;             // an IPv6 address with its brackets
    QString port;             // with its colon, even an empty one (":445", ":"); empty when none
    QString rest;

    // scheme://[user@]host[:port]rest, without the password.
    QString text() const;
};

// Horizontal white space (spaces, tabs and the other space separators) taken
// from both ends; line breaks stay.
QString trimmed(const QString& text);

// Reads `typed`, trimmed. A Windows share (\\server\share, \\?\UNC\server\share,
// \\?\server\share) and a share led by two slashes (//server/share) become
// the smb URL they name, and "smb://" is put before a text without "://"
// unless it begins with a network scheme and a colon (smb:/server: refused).
// Nothing for a text the reader cannot read as scheme://authority, for a
// Windows path to a local disk (\\?\C:\…), for a user part that still holds a
// colon or a look-alike of one (see holdsColon), and for parts that, put
// together without the password, would read as another place.
std::optional<Address> read(const QString& typed);

// `text` as it stands, NFKC-folded and percent-decoded (as UTF-8) once and
// twice, in every order: the ways a reader may come to read it.
std::vector<QString> readings(const QString& text);
// Whether any reading of `text` holds ":" or a character drawn like one (a
// fullwidth, small, ratio or modifier-letter colon …).
bool holdsColon(const QString& text);

} // namespace NetworkAddress
