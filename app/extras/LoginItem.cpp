#include "app/extras/LoginItem.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace LoginItem {

QString folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

QString entryPath()
{
    return folder() + QStringLiteral("/tarvelo.desktop");
}

QString execLine(const std::string& executable)
{
    // Inside a quoted argument the entry format reserves ", `, $ and \, each
    // escaped with a backslash; the string value then doubles every backslash
    // once more. A "%" is a field code anywhere and is written "%%".
    QString quoted;
    for (QChar ch : QString::fromUtf8(executable.data(), qsizetype(executable.size()))) {
        if (ch == QLatin1Char('"') || ch == QLatin1Char('`') || ch == QLatin1Char('$'))
            quoted += QLatin1String("\\\\") + ch;
        else if (ch == QLatin1Char('\\'))
            quoted += QLatin1String("\\\\\\\\");
        else if (ch == QLatin1Char('%'))
            quoted += QLatin1String("%%");
        else
            quoted += ch;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QByteArray entryText(const std::string& executable)
{
    QByteArray out = "[Desktop Entry]\nType=Application\nName=Tarvelo\nExec=";
    out += execLine(executable).toUtf8();
    out += "\nIcon=tarvelo\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    return out;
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
    if (!QDir().mkpath(folder()))
        return QStringLiteral("%1: cannot create the folder").arg(folder());
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    file.write(entryText(executable));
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
