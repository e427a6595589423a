// MainController: the commands on the active pane that have a key of their own
// before the menus and bars exist.
#include "app/MainController.h"

#include "app/MainWindow.h"
#include "core/PathText.h"
#include "pane/FilePane.h"
#include "pane/PaneTabs.h"
#include "terminal/Pty.h"

#include <QShortcut>

void MainController::installShortcuts()
{
    // Window-scoped: it never acts in the viewer or a tool window. A running
    // terminal lets this key and Ctrl+Shift+T (the command table's "Terminal in
    // the Pane") through to the window.
    auto* closeSession = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W), window_);
    closeSession->setContext(Qt::WindowShortcut);
    connect(closeSession, &QShortcut::activated, this, [this] {
        if (active_ && active_->sessionBox)
            closeTab();
    });
}

void MainController::terminalInPane()
{
    if (!active_)
        return;
    active_->showSession(QStringLiteral("Terminal — ") + pathText(active_->currentPath()),
                         {Pty::defaultShell(), "-l"});
}

void MainController::closeTab()
{
    if (!active_)
        return;
    if (active_->sessionBox) {
        active_->closeSession();
        active_->focusList();
        return;
    }
    if (PaneTabs* set = activeSet())
        set->closeTab(active_);
}
