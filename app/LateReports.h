#pragma once

#include "platform/DialogService.h"

#include <QString>
#include <QStringList>
#include <vector>

// What came to be said after the quit began (a cut deletion's failures, a
// question a worker asked then) is not shown, since nobody is left to answer
// it: it is kept in the settings and shown once at the next start.
namespace LateReports {

// The settings key that holds the kept texts, oldest first.
inline constexpr char kKey[] = "QuitReports";

// One held alert as one text: its message, its details and, for a question,
// that it was not asked.
QString describe(const Platform::AlertRequest& alert);
// Adds the held alerts to those kept already (a start that never showed them).
void keep(const std::vector<Platform::AlertRequest>& held);
// The kept texts; empty when there are none.
QStringList kept();
// Shows the kept texts in one alert and forgets them once it is answered.
// Nothing when there are none.
void showKept();

} // namespace LateReports
