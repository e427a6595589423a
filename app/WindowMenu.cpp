/*
 * Keeps one checkable action per open window at the tail of a menu, built once in the constructor
 * and again at every aboutToShow. The separator marks where the generated actions start, so the
 * menu's own items must stay before it.
 */
#include "app/WindowMenu.h"

#include "tools/ToolWindow.h"
#include "viewer/ViewerWindow.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

namespace {

// Window titles hold file names: an ampersand is shown, never a mnemonic.
QString menuTitle(const QWidget* window)
{
    QString title = window->windowTitle();
    return title.replace(QLatin1Char('&'), QLatin1String("&&"));
}

} // namespace

WindowMenu::WindowMenu(QMenu* menu, QWidget* mainWindow) : QObject(menu), menu_(menu), main_(mainWindow)
{
    separator_ = menu_->addSeparator();
    connect(menu_, &QMenu::aboutToShow, this, &WindowMenu::rebuild);
    rebuild();
}

void WindowMenu::raise(QWidget* window)
{
    if (!window)
        return;
    // showNormal() would also undo a maximized state, so it is kept for minimized windows.
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}

void WindowMenu::rebuild()
{
    // Everything after the separator is the list of the last opening.
    const QList<QAction*> actions = menu_->actions();
    for (qsizetype i = actions.indexOf(separator_) + 1; i < actions.size(); ++i) {
        menu_->removeAction(actions[i]);
        // removeAction() only detaches the action; deferring the deletion spares one whose signal
        // is still being delivered.
        actions[i]->deleteLater();
    }
    std::vector<QWidget*> windows;
    if (main_)
        windows.push_back(main_);
    for (ToolWindow* tool : ToolWindow::open())
        windows.push_back(tool);
    for (ViewerWindow* viewer : ViewerWindow::openViewers())
        windows.push_back(viewer);
    QWidget* active = QApplication::activeWindow();
    for (QWidget* window : windows) {
        QAction* item = menu_->addAction(menuTitle(window));
        item->setCheckable(true);
        item->setChecked(window == active);
        // A window may be destroyed before its item is chosen; the pointer then reads null and
        // raise() returns.
        QPointer<QWidget> target(window);
        connect(item, &QAction::triggered, this, [target] { raise(target); });
    }
}
