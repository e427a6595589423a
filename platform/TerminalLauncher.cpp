/*
 * Lists terminal programs by name without checking that they are installed; a variable set to
 * "xterm" makes that name appear twice.
 */
#include "platform/TerminalLauncher.h"

namespace Platform {

QStringList terminalCandidates(const QString& terminalVariable)
{
    QStringList out;
    if (!terminalVariable.trimmed().isEmpty())
        out << terminalVariable.trimmed();
    out << QStringLiteral("x-terminal-emulator") << QStringLiteral("gnome-terminal") << QStringLiteral("konsole")
        << QStringLiteral("xfce4-terminal") << QStringLiteral("xterm");
    return out;
}

} // namespace Platform
