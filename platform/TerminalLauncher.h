#pragma once

#include <QString>
#include <QStringList>

namespace Platform {

// Terminal programs to try, in order: $TERMINAL when set, then the Debian
// alternative, then the common desktop terminals.
QStringList terminalCandidates(const QString& terminalVariable);

} // namespace Platform
