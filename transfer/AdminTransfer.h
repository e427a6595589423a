#pragma once

#include "transfer/TransferJob.h"

#include <QString>
#include <QStringList>
#include <exception>
#include <optional>
#include <string>
#include <vector>

// Redoes the operations the system refused, with administrator rights: one shell
// line run by pkexec after the system's own authentication.
namespace AdminTransfer {

// The error is a refusal for lack of rights (EACCES or EPERM).
bool isPermission(const std::exception& error);
bool isPermissionCode(int errnoCode);

// The command line: "/bin/cp -Rp -T -- 'src' 'dst'", "/bin/mv -f -T -- ...", "/bin/mkdir -p -- ..."
// joined with " ; ". Every path is single-quoted byte for byte, so it reaches the
// command unchanged.
std::string scriptBytes(const std::vector<DeniedEntry>& entries);
// The same line as text, to show (bytes that are not UTF-8 shown replaced).
QString script(const std::vector<DeniedEntry>& entries);

// What run() executes: the same commands, each one's failure remembered, so the
// line fails when any of them failed (script() alone reports only the last one).
std::string executedScript(const std::vector<DeniedEntry>& entries);

// Runs the line as administrator and waits: absent on success, else the text to
// show ("Cancelled." when the user dismissed the password prompt). Blocks until
// the commands end, so call it off the main thread.
std::optional<QString> run(const std::vector<DeniedEntry>& entries);

// The program and leading arguments the line is handed to ("pkexec /bin/sh -c").
// Tests replace it with a plain "/bin/sh -c"; an empty list restores the default.
void setLauncherForTesting(const QStringList& programAndArguments);

} // namespace AdminTransfer
