/*
 * Turns refused file operations into one shell line, runs it through a launcher program and
 * converts the outcome into a text for the user. commands() is the common source of the line that
 * is shown and the line that is executed, so both hold the same operations in the same order.
 * run() quotes and assembles everything as bytes, starts the process, then reads its exit status.
 * The launcher is the only shared state, and a mutex guards it.
 */
#include "transfer/AdminTransfer.h"

#include "core/Lang.h"
#include "core/PathText.h"
#include "core/SysError.h"

#include <glib.h>
#include <sys/wait.h>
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

// Returns a copy made under the lock, so run() can go through the words while another thread
// replaces the launcher.
QStringList launcher()
{
    std::lock_guard guard(launcherMutex);
    if (launcherSlot().isEmpty())
        return {QStringLiteral("pkexec"), QStringLiteral("/bin/sh"), QStringLiteral("-c")};
    return launcherSlot();
}

// Inside single quotes the shell gives no byte a meaning, so any path (spaces,
// "$(...)", backquotes, line feeds, a leading "-", bytes that are not UTF-8)
// stays one argument, byte for byte.
std::string quoted(const std::string& path)
{
    std::string out = "'";
    for (char c : path) {
        // A single quote cannot be escaped inside single quotes, so the quoted text is closed, an
        // escaped quote added and the quoting reopened: it's becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// -T: the destination is the item itself, never a folder to go into, so an
// existing folder of that name is merged into (cp) or replaced when empty (mv)
// instead of receiving the source one level down.
std::vector<std::string> commands(const std::vector<DeniedEntry>& entries)
{
    std::vector<std::string> out;
    for (const DeniedEntry& entry : entries) {
        // Any op other than "mkdir" and "move" is carried out as a copy. For "mkdir" only dst is
        // used.
        if (entry.op == "mkdir")
            out.push_back("/bin/mkdir -p -- " + quoted(entry.dst));
        else if (entry.op == "move")
            out.push_back("/bin/mv -f -T -- " + quoted(entry.src) + " " + quoted(entry.dst));
        else
            out.push_back("/bin/cp -Rp -T -- " + quoted(entry.src) + " " + quoted(entry.dst));
    }
    return out;
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator)
{
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i)
        out += (i == 0 ? "" : separator) + parts[i];
    return out;
}

} // namespace

bool isPermissionCode(int errnoCode) { return errnoCode == EACCES || errnoCode == EPERM; }

// Recognises the two exception types that carry an error number; any other exception counts as no
// refusal.
bool isPermission(const std::exception& error)
{
    if (auto* sys = dynamic_cast<const SysError*>(&error))
        return isPermissionCode(sys->code);
    if (auto* system = dynamic_cast<const std::system_error*>(&error))
        return system->code().category() == std::generic_category() && isPermissionCode(system->code().value());
    return false;
}

std::string scriptBytes(const std::vector<DeniedEntry>& entries) { return joined(commands(entries), " ; "); }

QString script(const std::vector<DeniedEntry>& entries) { return pathText(scriptBytes(entries)); }

std::string executedScript(const std::vector<DeniedEntry>& entries)
{
    const std::vector<std::string> list = commands(entries);
    if (list.empty())
        return {};
    // With two commands the line reads "status=0 ; A || status=1 ; B || status=1 ; exit $status".
    // If A fails and B succeeds, B still runs and the line exits with 1.
    std::string line = "status=0";
    for (const std::string& command : list)
        line += " ; " + command + " || status=1";
    return line + " ; exit $status";
}

std::optional<QString> run(const std::vector<DeniedEntry>& entries)
{
    if (entries.empty())
        return std::nullopt;
    // The line goes to the shell as bytes: a QProcess argument would pass through
    // QString and lose every byte that is not UTF-8.
    std::vector<std::string> arguments;
    for (const QString& word : launcher())
        arguments.push_back(pathBytes(word));
    // The whole line is a single argument, the one the shell takes after "-c".
    arguments.push_back(executedScript(entries));
    // These pointers lead into the strings of `arguments`, which must not be changed or grown from
    // here until the process has been started.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    gchar* errorOutput = nullptr;
    gint waitStatus = 0;
    GError* spawnError = nullptr;
    // Waits for the process to end. Standard output is discarded and the error output kept, as it
    // may become the message returned below.
    const gboolean started
        = g_spawn_sync(nullptr, argv.data(), nullptr,
                       GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL),
                       nullptr, nullptr, nullptr, &errorOutput, &waitStatus, &spawnError);
    if (!started) {
        g_clear_error(&spawnError);
        return Lang::text("Administrator rights are not available: “pkexec” could not be started.",
                          "Les droits administrateur ne sont pas disponibles : « pkexec » n'a pas pu être lancé.");
    }
    const QString output = QString::fromLocal8Bit(errorOutput ? errorOutput : "").trimmed();
    g_free(errorOutput);
    // The exit code has a meaning only when the process ended by itself; one killed by a signal is
    // reported here.
    if (!WIFEXITED(waitStatus))
        return Lang::text("The administrator command stopped unexpectedly.",
                          "La commande administrateur s'est arrêtée de manière inattendue.");
    const int code = WEXITSTATUS(waitStatus);
    if (code == 0)
        return std::nullopt;
    // The executed line exits with 0 or 1 only, so 126 and 127 come from the launching side:
    // pkexec returns 126 when the user dismisses the authentication and 127 when authorization is
    // not obtained.
    if (code == 126)
        return Lang::text("Cancelled.", "Annulé.");
    if (code == 127)
        return Lang::text("The system did not grant administrator rights (no authentication agent is running, "
                          "or authorization was refused).",
                          "Le système n'a pas accordé les droits administrateur (aucun agent d'authentification "
                          "n'est lancé, ou l'autorisation a été refusée).")
               + (output.isEmpty() ? QString() : QStringLiteral("\n\n") + output);
    // A failure without error output still needs a text, since an absent result means success.
    return output.isEmpty() ? QStringLiteral("?") : output;
}

void setLauncherForTesting(const QStringList& programAndArguments)
{
    std::lock_guard guard(launcherMutex);
    launcherSlot() = programAndArguments;
}

} // namespace AdminTransfer
