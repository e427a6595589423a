#include "transfer/AdminTransfer.h"

#include "core/Lang.h"
#include "core/PathText.h"
#include "core/SysError.h"

#include <QProcess>
#include <cerrno>
#include <system_error>
#include <mutex>

namespace AdminTransfer {

namespace {

std::mutex launcherMutex;
QStringList& launcherSlot()
{
    static QStringList launcher;
    return launcher;
}

QStringList launcher()
{
    std::lock_guard guard(launcherMutex);
    if (launcherSlot().isEmpty())
        return {QStringLiteral("pkexec"), QStringLiteral("/bin/sh"), QStringLiteral("-c")};
    return launcherSlot();
}

// Inside single quotes the shell gives no character a meaning, so any path
// (spaces, "$(...)", backquotes, line feeds, a leading "-") stays one argument.
QString quoted(const std::string& path)
{
    QString text = pathText(path);
    text.replace(QStringLiteral("'"), QStringLiteral("'\\''"));
    return QStringLiteral("'") + text + QStringLiteral("'");
}

QStringList commands(const std::vector<DeniedEntry>& entries)
{
    QStringList out;
    for (const DeniedEntry& entry : entries) {
        if (entry.op == "mkdir")
            out << QStringLiteral("/bin/mkdir -p -- ") + quoted(entry.dst);
        else if (entry.op == "move")
            out << QStringLiteral("/bin/mv -f -- ") + quoted(entry.src) + QStringLiteral(" ") + quoted(entry.dst);
        else
            out << QStringLiteral("/bin/cp -Rp -- ") + quoted(entry.src) + QStringLiteral(" ") + quoted(entry.dst);
    }
    return out;
}

} // namespace

bool isPermissionCode(int errnoCode) { return errnoCode == EACCES || errnoCode == EPERM; }

bool isPermission(const std::exception& error)
{
    if (auto* sys = dynamic_cast<const SysError*>(&error))
        return isPermissionCode(sys->code);
    if (auto* system = dynamic_cast<const std::system_error*>(&error))
        return system->code().category() == std::generic_category() && isPermissionCode(system->code().value());
    return false;
}

QString script(const std::vector<DeniedEntry>& entries) { return commands(entries).join(QStringLiteral(" ; ")); }

QString executedScript(const std::vector<DeniedEntry>& entries)
{
    const QStringList list = commands(entries);
    if (list.isEmpty())
        return QString();
    QString line = QStringLiteral("status=0");
    for (const QString& command : list)
        line += QStringLiteral(" ; ") + command + QStringLiteral(" || status=1");
    return line + QStringLiteral(" ; exit $status");
}

std::optional<QString> run(const std::vector<DeniedEntry>& entries)
{
    if (entries.empty())
        return std::nullopt;
    QStringList arguments = launcher();
    const QString program = arguments.takeFirst();
    arguments << executedScript(entries);

    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start();
    if (!process.waitForStarted(-1))
        return Lang::text("Administrator rights are not available: “pkexec” could not be started.",
                          "Les droits administrateur ne sont pas disponibles : « pkexec » n'a pas pu être lancé.");
    process.closeWriteChannel();
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit)
        return Lang::text("The administrator command stopped unexpectedly.",
                          "La commande administrateur s'est arrêtée de manière inattendue.");
    const int code = process.exitCode();
    if (code == 0)
        return std::nullopt;
    if (code == 126)
        return Lang::text("Cancelled.", "Annulé.");
    const QString output = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    if (code == 127)
        return Lang::text("The system did not grant administrator rights (no authentication agent is running, "
                          "or authorization was refused).",
                          "Le système n'a pas accordé les droits administrateur (aucun agent d'authentification "
                          "n'est lancé, ou l'autorisation a été refusée).")
               + (output.isEmpty() ? QString() : QStringLiteral("\n\n") + output);
    return output.isEmpty() ? QStringLiteral("?") : output;
}

void setLauncherForTesting(const QStringList& programAndArguments)
{
    std::lock_guard guard(launcherMutex);
    launcherSlot() = programAndArguments;
}

} // namespace AdminTransfer
