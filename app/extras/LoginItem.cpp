#include "app/extras/LoginItem.h"

#include "core/Lang.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUtf8StringView>
#include <unistd.h>

namespace LoginItem {

QString folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

QString entryPath()
{
    return folder() + QStringLiteral("/tarvelo.desktop");
}

std::optional<QString> execLine(const std::string& executable)
{
    const QByteArray bytes = QByteArray::fromStdString(executable);
    if (!QUtf8StringView(bytes).isValidUtf8())
        return std::nullopt;
    // Two layers: inside the quoted argument ", `, $ and \ take a backslash; the
    // key's string value then doubles every backslash and writes tab, line feed
    // and carriage return as \t, \n, \r, so no character of the path can end
    // the line (and start a key of its own). Other control characters have no
    // written form. A "%" would have to be written "%%", which GLib's launcher
    // looks up as the program's name before it turns it back into "%": such an
    // entry is silently never started, so it is not written at all.
    QString quoted;
    for (QChar ch : QString::fromUtf8(bytes)) {
        if (ch == QLatin1Char('"') || ch == QLatin1Char('`') || ch == QLatin1Char('$'))
            quoted += QLatin1String("\\\\") + ch;
        else if (ch == QLatin1Char('\\'))
            quoted += QLatin1String("\\\\\\\\");
        else if (ch == QLatin1Char('%'))
            return std::nullopt;
        else if (ch == QLatin1Char('\n'))
            quoted += QLatin1String("\\n");
        else if (ch == QLatin1Char('\t'))
            quoted += QLatin1String("\\t");
        else if (ch == QLatin1Char('\r'))
            quoted += QLatin1String("\\r");
        else if (ch.unicode() < 0x20 || ch.unicode() == 0x7f)
            return std::nullopt;
        else
            quoted += ch;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

std::optional<QByteArray> entryText(const std::string& executable)
{
    const std::optional<QString> exec = execLine(executable);
    if (!exec)
        return std::nullopt;
    QByteArray out = "[Desktop Entry]\nType=Application\nName=Tarvelo\nExec=";
    out += exec->toUtf8();
    out += "\nIcon=tarvelo\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    return out;
}

std::string programPath()
{
    std::string path(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n > 0 && size_t(n) < path.size()) {
        path.resize(size_t(n));
        return path;
    }
    return QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
}

bool enabled()
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.readAll();
    return !text.contains("\nHidden=true") && !text.contains("\nX-GNOME-Autostart-enabled=false");
}

std::optional<QString> enable(const std::string& executable)
{
    const std::optional<QByteArray> text = entryText(executable);
    if (!text)
        return Lang::text("The program's path cannot be written in an autostart entry (it is not UTF-8, or it "
                          "holds “%” or control characters): ",
                          "Le chemin du programme ne peut pas figurer dans une entrée de démarrage automatique (il "
                          "n'est pas en UTF-8, ou il contient « % » ou des caractères de contrôle) : ")
            + QString::fromUtf8(QByteArray::fromStdString(executable).toPercentEncoding("/ "));
    if (!QDir().mkpath(folder()))
        return QStringLiteral("%1: cannot create the folder").arg(folder());
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    file.write(*text);
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

std::optional<QString> disable()
{
    QFile file(entryPath());
    if (!file.exists() || file.remove())
        return std::nullopt;
    return file.errorString();
}

} // namespace LoginItem
