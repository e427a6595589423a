/*
 * Settles once whether the interface is English and keeps the answer in an atomic that en reads.
 * The stored setting and the system's languages go through decide, and choose passes the result on
 * to the alert box too.
 */
#include "core/Lang.h"

#include "core/Settings.h"
#include "platform/DialogService.h"
#include "platform/SystemLanguages.h"

#include <atomic>
#include <mutex>

namespace {
std::once_flag computed;
std::atomic<bool> english{false};

// The alert box adds a text of its own (the count of lines it leaves out).
void choose(bool value)
{
    english.store(value);
    Platform::setAlertLanguage(value);
}
} // namespace

namespace Lang {

bool decide(const QVariant& stored, const QStringList& preferredLanguages)
{
    if (stored.isValid() && stored.typeId() == QMetaType::Bool)
        return stored.toBool();
    // "fr-CA" first gives French, "en-US" first gives English.
    const QString first = preferredLanguages.isEmpty() ? QStringLiteral("fr") : preferredLanguages.first();
    return !first.startsWith(QLatin1String("fr"));
}

bool en()
{
    std::call_once(computed, [] { choose(decide(Settings::value("English"), Platform::preferredLanguages())); });
    return english.load(std::memory_order_relaxed);
}

void setForTesting(bool value)
{
    // Uses up the once flag, so that a later first call of en does not compute the language again
    // over this value.
    std::call_once(computed, [] {});
    choose(value);
}

void useLanguageOf(bool value) { setForTesting(value); }

} // namespace Lang
