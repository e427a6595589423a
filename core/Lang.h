#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

// The interface language: every user-visible text is picked at its point of use
// from an English and a French literal.
namespace Lang {

// True for the English interface. Computed once per run, on first use.
bool en();

inline QString text(const char* english, const char* french)
{
    return QString::fromUtf8(en() ? english : french);
}

// The noun after a count, in the interface language: English takes the
// singular for exactly one ("0 files", "1 file"), French below two ("0 fichier",
// "1 fichier", "2 fichiers").
inline QString plural(long long n, const char* enOne, const char* enMany, const char* frOne, const char* frMany)
{
    return en() ? QString::fromUtf8(n == 1 ? enOne : enMany) : QString::fromUtf8(n < 2 ? frOne : frMany);
}

// The rule behind en(): a stored Boolean wins; otherwise English unless the first
// preferred language starts with "fr" (French when the system lists none).
bool decide(const QVariant& stored, const QStringList& preferredLanguages);

// Tests run both languages in one process; nothing else calls this.
void setForTesting(bool english);
// A helper process speaks the language of the program it works for.
void useLanguageOf(bool english);

} // namespace Lang
