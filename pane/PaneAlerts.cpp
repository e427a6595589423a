/*
 * Builds a warning request with a single OK button and passes it to the shared dialog service,
 * reporting nothing back.
 */
#include "pane/PaneAlerts.h"

#include "platform/DialogService.h"

namespace PaneAlerts {

void warn(const QString& message, const QString& details)
{
    Platform::AlertRequest alert;
    alert.style = Platform::AlertRequest::Style::warning;
    alert.message = message;
    alert.details = details;
    alert.buttons = {QStringLiteral("OK")};
    Platform::DialogService::instance().ask(alert);
}

} // namespace PaneAlerts
