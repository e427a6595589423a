// FilePane: the terminal session shown in place of the list (see PaneSession).
#include "pane/FilePane.h"

#include "pane/PaneSession.h"

// The helper is made on the first call and kept for later ones. Until then closeSession does
// nothing, and the accessors below answer null or an empty optional.
void FilePane::showSession(const QString& title, const std::vector<std::string>& argv)
{
    if (!sessionHelper_)
        sessionHelper_ = new PaneSession(*this, [this] {
            // Tested when the path changes, not here, so the handler may be set after the helper
            // was made.
            if (onPathChanged_)
                onPathChanged_();
        });
    sessionHelper_->show(title, argv);
}

void FilePane::closeSession()
{
    if (sessionHelper_)
        sessionHelper_->close();
}

QWidget* FilePane::sessionBox() const { return sessionHelper_ ? sessionHelper_->box() : nullptr; }

TerminalView* FilePane::session() const { return sessionHelper_ ? sessionHelper_->terminal() : nullptr; }

std::optional<QString> FilePane::sessionTitle() const
{
    return sessionHelper_ ? sessionHelper_->title() : std::nullopt;
}
