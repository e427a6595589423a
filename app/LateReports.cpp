#include "app/LateReports.h"

#include "core/Lang.h"
#include "core/Settings.h"
#include "core/VisibleText.h"
#include "platform/TextExcerpt.h"

namespace LateReports {

namespace {
// What is kept stays small whatever was said and however often the program
// quit: the latest texts, each its first lines plus the count of the others.
constexpr qsizetype kTexts = 10;
constexpr qsizetype kLines = 30;
constexpr qsizetype kLineChars = 200;
// A stored text within these bounds is read as it is: one this program kept
// has its first lines, the count line and the note that a question was not asked.
constexpr qsizetype kReadLines = kLines + 10;
constexpr qsizetype kReadLineChars = kLineChars + 1;

// The first lines, each cut and shown on one line with its controls visible.
QString bounded(const QString& text, qsizetype lines, qsizetype lineChars)
{
    QStringList out = Platform::TextExcerpt::bounded(text, lines, lineChars, Lang::en()).split(u'\n');
    for (QString& line : out)
        line = VisibleText::of(line);
    return out.join(u'\n');
}

QString key() { return QString::fromLatin1(kKey); }
} // namespace

QString describe(const Platform::AlertRequest& alert)
{
    QString text = alert.message;
    if (!alert.details.isEmpty())
        text += u'\n' + alert.details;
    text = bounded(text, kLines, kLineChars);
    if (alert.buttons.size() > 1)
        text += u'\n' + Lang::text("(Not asked: Tarvelo was quitting.)", "(Question non posée : Tarvelo se fermait.)");
    return text;
}

QStringList kept()
{
    if (!Settings::contains(key()))
        return {};
    const std::optional<QStringList> stored = Settings::stringList(key());
    if (!stored) {
        // Not a list of texts (edited by hand, or by another version): nothing
        // to show, and nothing to keep either.
        Settings::set(key(), QVariant());
        return {};
    }
    QStringList texts;
    for (qsizetype i = std::max<qsizetype>(0, stored->size() - kTexts); i < stored->size(); ++i)
        texts << bounded(stored->at(i), kReadLines, kReadLineChars);
    // A value that was too long is stored as it is read, once.
    if (texts != *stored)
        Settings::set(key(), texts);
    return texts;
}

void keep(const std::vector<Platform::AlertRequest>& held)
{
    if (held.empty())
        return;
    QStringList all = kept();
    for (const Platform::AlertRequest& alert : held)
        all << describe(alert);
    if (all.size() > kTexts)
        all = all.mid(all.size() - kTexts);
    Settings::set(key(), all);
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
        Settings::set(key(), QVariant());
}

} // namespace LateReports
