#pragma once

#include <QStringList>

namespace Platform {

// The user's preferred interface languages, most preferred first, as codes such
// as "fr-FR" or "en". Read from LANGUAGE, then LC_ALL, LC_MESSAGES and LANG as
// gettext does; the C and POSIX locales name no language.
QStringList preferredLanguages();

// The same rule over explicit values, for tests.
QStringList preferredLanguagesFrom(const QByteArray& language, const QByteArray& lcAll,
                                   const QByteArray& lcMessages, const QByteArray& lang);

} // namespace Platform
