#include "app/LateReports.h"

#include "core/Lang.h"
#include "core/Settings.h"

namespace LateReports {

QString describe(const Platform::AlertRequest& alert)
{
    QString text = alert.message;
    if (!alert.details.isEmpty())
        text += u'\n' + alert.details;
    if (alert.buttons.size() > 1)
        text += u'\n' + Lang::text("(Not asked: Tarvelo was quitting.)", "(Question non posée : Tarvelo se fermait.)");
    return text;
}

QStringList kept()
{
    return Settings::stringList(QString::fromLatin1(kKey)).value_or(QStringList{});
}

void keep(const std::vector<Platform::AlertRequest>& held)
{
    if (held.empty())
        return;
    QStringList all = kept();
    for (const Platform::AlertRequest& alert : held)
        all << describe(alert);
    Settings::set(QString::fromLatin1(kKey), all);
}

void showKept()
{
    const QStringList texts = kept();
    if (texts.isEmpty() || Platform::DialogService::holdingAlerts())
        return;
    Platform::AlertRequest alert;
    alert.style = Platform::AlertRequest::Style::warning;
    alert.message = Lang::text("Reported as Tarvelo last quit", "Signalé à la dernière fermeture de Tarvelo");
    alert.details = texts.join(QStringLiteral("\n\n"));
    alert.buttons = {QStringLiteral("OK")};
    // Forgotten once answered; a quit that closes it first leaves it for the next start.
    if (Platform::DialogService::instance().ask(alert).button != -1)
        Settings::set(QString::fromLatin1(kKey), QVariant());
}

} // namespace LateReports
