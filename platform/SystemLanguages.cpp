/*
 * Works out the interface languages from the locale variables. Reading the environment is kept
 * apart from the rule, which depends on its arguments alone.
 */
#include "platform/SystemLanguages.h"

#include <QByteArray>
#include <QString>

namespace {

// "fr_CA.UTF-8@euro" -> "fr-CA"; "C" and "POSIX" -> empty.
QString languageCode(const QByteArray& locale)
{
    QString code = QString::fromLatin1(locale);
    code = code.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    if (code.isEmpty() || code == QLatin1String("C") || code == QLatin1String("POSIX"))
        return {};
    code.replace(QLatin1Char('_'), QLatin1Char('-'));
    return code;
}

} // namespace

namespace Platform {

QStringList preferredLanguagesFrom(const QByteArray& language, const QByteArray& lcAll,
                                   const QByteArray& lcMessages, const QByteArray& lang)
{
    // The locale that sets messages decides whether LANGUAGE applies at all:
    // gettext ignores LANGUAGE under the C locale.
    const QByteArray messages = !lcAll.isEmpty() ? lcAll : !lcMessages.isEmpty() ? lcMessages : lang;
    const QString messagesCode = languageCode(messages);
    QStringList result;
    if (!messagesCode.isEmpty()) {
        // Empty parts and C entries are dropped: "fr_CA::C:en" gives "fr-CA" and "en", and an
        // empty LANGUAGE gives nothing.
        for (const QByteArray& part : language.split(':')) {
            const QString code = languageCode(part);
            if (!code.isEmpty())
                result << code;
        }
        // With no usable entry in LANGUAGE, the locale that sets messages is the single answer:
        // "de_DE.UTF-8" gives "de-DE".
        if (result.isEmpty())
            result << messagesCode;
    }
    return result;
}

QStringList preferredLanguages()
{
    return preferredLanguagesFrom(qgetenv("LANGUAGE"), qgetenv("LC_ALL"), qgetenv("LC_MESSAGES"), qgetenv("LANG"));
}

} // namespace Platform
