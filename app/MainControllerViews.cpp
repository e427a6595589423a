// MainController: the commands that show or hide the navigation pane and the
// active pane's preview.
#include "app/MainController.h"

#include "app/MainWindow.h"
#include "pane/FilePane.h"


void MainController::installViewShortcuts()
{
    // Ctrl+B and Ctrl+P come from the command table with the View menu's items.
}

void MainController::toggleNav() { showNav(!navShown()); }

void MainController::togglePreview()
{
    if (active_)
        active_->showPreview(!active_->previewShown());
}
