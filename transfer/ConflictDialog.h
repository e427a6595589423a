#pragma once

#include "platform/DialogService.h"
#include "transfer/ConflictInfo.h"

#include <QString>

class TransferJob;

// The conflict question of the transfer engine, asked through the dialog service.
namespace Dialogs {

// The conflict question as texts: "“a.txt” already exists", the folder, a blank
// line, the Existing and New lines, the five answers in their fixed order and
// the apply-to-all box.
Platform::AlertRequest conflictRequest(const ConflictInfo& info);
// One details line: "Existing : 1.5 KB — 2026-03-01 14:05".
QString conflictLine(const QString& label, int64_t size, Timestamp date);
// The answer for a button index of conflictRequest (-1 or anything else: cancelJob).
ConflictChoice conflictChoiceForButton(int button);

// Asks modally on the main thread through the dialog service and writes
// applyToAll into the info. Never answers ask.
ConflictChoice conflict(const TransferJob& job, ConflictInfo& info);

} // namespace Dialogs
