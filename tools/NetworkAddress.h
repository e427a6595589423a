#pragma once

#include <QString>
#include <optional>
#include <vector>

// A typed network address read once, by a closed grammar, into its parts, and
// the address rebuilt from those parts without its password. Nothing is ever
// cut out of the typed text: what is kept is what was read, and whatever the
// grammar does not name is refused.
namespace NetworkAddress {

struct Address {
    // The parts as they were typed, so that an address without a password is
    // kept as typed: the scheme with its case, the user name and the host with
    // their encoding, the port's digits, and the path, query and fragment.
    QString scheme;
    QString user;     // empty when none
    QString password; // percent escapes decoded; in memory only, for the mount
    QString host;     // an IPv6 address with its brackets
    QString port;     // the digits; empty when none
    QString rest;     // from the first "/", "?" or "#" after the host on (a Windows path made so)

    // scheme://[user@]host[:port]rest, without the password.
    QString text() const;
    // The same, percent-encoded as a URI (a space as %20, characters a URI
    // cannot hold and non-ASCII as UTF-8 escapes, an escape typed kept, a
    // stray "%" as %25; an international host in its ASCII form), under
    // `scheme`.
    QString uri(const QString& scheme) const;
};

// Horizontal white space (spaces, tabs and the other space separators) taken
// from both ends; line breaks stay.
QString trimmed(const QString& text);

// Reads `typed`, trimmed, as one of:
// - scheme://[user[:password]@]host[:port][rest], any scheme;
// - \\host\share\… and \\?\UNC\host\share\… (backslashes only, no user or
//   port), the smb place they name, the path kept as the same place;
// - //[user[:password]@]host[:port][rest], an smb place;
// - [user[:password]@]host[:port][rest], an smb place, unless it begins with
//   a scheme and a colon that is not a port's (a scheme's slashes missing).
// Nothing for anything else, for control characters anywhere, for a user name
// holding what user names do not (see holdsColon), and for a kept text that
// still holds, within one path segment, a colon or what reads as one before
// an "@": a password the text would keep.
std::optional<Address> read(const QString& typed);

// "%" and two hex digits as the byte they stand for, as UTF-8; anything else
// as it stands.
QString percentDecoded(const QString& text);

// `text` as it stands, NFKC-folded and percent-decoded (as UTF-8) once and
// twice, in every order: the ways a reader may come to read it.
std::vector<QString> readings(const QString& text);
// Whether any reading of `text` holds ":" or a character drawn like one (a
// fullwidth, small, ratio or modifier-letter colon, a visarga …).
bool holdsColon(const QString& text);

} // namespace NetworkAddress
