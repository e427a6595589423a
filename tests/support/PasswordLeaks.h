#pragma once

#include <QString>
#include <QStringList>

// The password oracle (PasswordOracle) applied to the network address parser
// through its public interface: what is stored, shown, mounted or handed to a
// program for a typed address.
namespace PasswordLeaks {

// Put in place of a candidate password: it spells nothing else.
inline const QString marker = QStringLiteral("Zq9Kx7Wv");

// Every text the parser gives out for `typed`, each named: the stored address,
// the target's text, user and host, the mount and open addresses and the
// session's arguments. Empty when the address is refused.
std::vector<std::pair<QString, QString>> outputs(const QString& typed);

// How the parser breaks its promise on `typed`, one line each; empty when it
// keeps it. No output holds a password by the oracle, and for each candidate
// span (the first `maxSpans`), the text with the marker in its place gives the
// marker out nowhere, in no percent-decoded reading either.
QStringList leaks(const QString& typed, size_t maxSpans = 16);

} // namespace PasswordLeaks
