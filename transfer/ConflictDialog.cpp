/*
 * Asks the user what to do when a transfer's destination already exists. conflict() has the
 * request built from the two items' sizes and dates, shows it through the platform's dialog
 * service, and translates the index of the pressed button into a choice. The state of the check
 * box goes back to the caller in the same ConflictInfo.
 */
#include "transfer/ConflictDialog.h"

#include "core/Fmt.h"
#include "core/Lang.h"
#include "core/PathText.h"
#include "core/Sys.h"
#include "core/VisibleText.h"

namespace Dialogs {

QString conflictLine(const QString& label, int64_t size, Timestamp date)
{
    // French sets a space before the colon, English none.
    return label + Lang::text(": ", " : ") + Fmt::size(size) + QStringLiteral(" — ") + Fmt::date(date);
}

Platform::AlertRequest conflictRequest(const ConflictInfo& info)
{
    Platform::AlertRequest request;
    request.style = Platform::AlertRequest::Style::warning;
    const QString name = VisibleText::path(Sys::lastComponent(info.destination));
    request.message = Lang::en() ? QStringLiteral("“") + name + QStringLiteral("” already exists")
                                 : QStringLiteral("« ") + name + QStringLiteral(" » existe déjà");
    request.details = VisibleText::path(Sys::parent(info.destination)) + QStringLiteral("\n\n")
                      + conflictLine(Lang::text("Existing", "Existant"), info.destSize, info.destDate)
                      + QStringLiteral("\n")
                      + conflictLine(Lang::text("New", "Nouveau"), info.sourceSize, info.sourceDate);
    // The order is tied to conflictChoiceForButton(), which knows the buttons by position only:
    // moving or inserting one here means changing the cases there too.
    request.buttons = {Lang::text("Replace", "Remplacer"), Lang::text("Keep both", "Conserver les deux"),
                       Lang::text("Skip", "Ignorer"), Lang::text("Replace if newer", "Remplacer si plus récent"),
                       Lang::text("Cancel transfer", "Annuler le transfert")};
    request.checkBox = Lang::text("Apply to all", "Appliquer à tous");
    return request;
}

ConflictChoice conflictChoiceForButton(int button)
{
    switch (button) {
    case 0: return ConflictChoice::replace;
    case 1: return ConflictChoice::keepBoth;
    case 2: return ConflictChoice::skip;
    case 3: return ConflictChoice::replaceIfNewer;
    // Covers index 4, the cancel button, and any index outside the list, so an unexpected answer
    // ends the transfer rather than replacing a file.
    default: return ConflictChoice::cancelJob;
    }
}

ConflictChoice conflict(const TransferJob& /*job*/, ConflictInfo& info)
{
    const Platform::AlertAnswer answer = Platform::DialogService::instance().ask(conflictRequest(info));
    info.applyToAll = answer.checked;
    return conflictChoiceForButton(answer.button);
}

} // namespace Dialogs
