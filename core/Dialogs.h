#pragma once

#include "platform/DialogService.h"
#include "transfer/ConflictInfo.h"

#include <QString>

class TransferJob;
class QMessageBox;
class QWidget;

// The system's shared modal dialogs.
namespace Dialogs {

// The conflict question as texts: "“a.txt” already exists", the folder, a blank
// line, the Existing and New lines, the five answers in their fixed order and
// the apply-to-all box.
Platform::AlertRequest conflictRequest(const ConflictInfo& info);
// One details line: "Existing : 1.5 KB — 2026-03-01 14:05".
QString conflictLine(const QString& label, int64_t size, Timestamp date);
// The answer for a button index of conflictRequest (-1 or anything else: cancelJob).
ConflictChoice conflictChoiceForButton(int button);

// Asks modally on the main thread; writes applyToAll into the info (false for a
// cancelled transfer is not forced: the worker ignores it for cancelJob). Never ask.
ConflictChoice conflict(const TransferJob& job, ConflictInfo& info);

// The widget behind DialogService's real alerts: a message box whose buttons keep
// the given order, the first one default, the last one answering Escape.
QMessageBox* makeAlertBox(const Platform::AlertRequest& request, QWidget* parent = nullptr);

} // namespace Dialogs
