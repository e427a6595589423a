#pragma once

#include "platform/DialogService.h"

#include <QString>
#include <QStringList>
#include <vector>

// What came to be said after the quit began (a cut deletion's failures, a
// question a worker asked then) is not shown, since nobody is left to answer
// it: it is kept in the settings and shown once at the next start.
namespace LateReports {

// The settings key that holds the kept texts, oldest first: the latest ten,
// each its first lines and the count of the others, so that the store stays
// small whatever was said and however often the program quit.
inline constexpr char kKey[] = "QuitReports";

// One held alert as one text: the first lines of its message and details, the
// count of the others and, for a question, that it was not asked.
QString describe(const Platform::AlertRequest& alert);
// Adds the held alerts to those kept already (a start that never showed them).
void keep(const std::vector<Platform::AlertRequest>& held);
// The kept texts; empty when there are none. A stored value that is not a list
// of texts is removed; one too long is cut as above and stored so.
QStringList kept();
// Shows the kept texts in one alert and forgets them once it is answered.
// Nothing when there are none.
void showKept();

} // namespace LateReports
