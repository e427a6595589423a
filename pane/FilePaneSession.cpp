// FilePane: the terminal session shown in place of the list (see PaneSession).
#include "pane/FilePane.h"

#include "pane/PaneSession.h"

void FilePane::showSession(const QString& title, const std::vector<std::string>& argv)
{
    if (!sessionHelper_)
        sessionHelper_ = new PaneSession(*this);
    sessionHelper_->show(title, argv);
}

void FilePane::closeSession()
{
    if (sessionHelper_)
        sessionHelper_->close();
}
