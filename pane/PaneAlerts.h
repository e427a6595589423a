#pragma once

#include <QString>

// The pane's modal warnings: one message, its informative text and an OK
// button, through the dialog service (which tests answer).
namespace PaneAlerts {

void warn(const QString& message, const QString& details);

} // namespace PaneAlerts
