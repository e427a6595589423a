// MainController: the commands that show or hide the navigation pane and the
// active pane's preview.
#include "app/MainController.h"

#include "app/MainWindow.h"
#include "pane/FilePane.h"

#include <QShortcut>

void MainController::installViewShortcuts()
{
    // Window-scoped: they never act in the viewer or a tool window.
    auto* nav = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_B), window_);
    nav->setContext(Qt::WindowShortcut);
    connect(nav, &QShortcut::activated, this, &MainController::toggleNav);
    auto* preview = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), window_);
    preview->setContext(Qt::WindowShortcut);
    connect(preview, &QShortcut::activated, this, &MainController::togglePreview);
}

void MainController::toggleNav() { showNav(!navShown()); }

void MainController::togglePreview()
{
    if (active_)
        active_->showPreview(!active_->previewShown());
}
