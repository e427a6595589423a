#pragma once

#include "app/Commands.h"
#include "app/MainController.h"
#include "app/MainWindow.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <string_view>

// Menu-bar items found by their command's name in the command table, not by
// place or title, so a reordered menu or another language finds the same item.

// The menu of the window's bar that holds the command; nullptr when none does.
inline QMenu* menuOf(MainController& c, std::string_view id)
{
    QAction* action = c.commands()->action(id);
    if (!action)
        return nullptr;
    for (QAction* top : c.window()->menuBar()->actions())
        if (top->menu() && top->menu()->actions().contains(action))
            return top->menu();
    return nullptr;
}

// The command's item in the window's menu bar; nullptr when no menu holds it.
inline QAction* menuItem(MainController& c, std::string_view id)
{
    return menuOf(c, id) ? c.commands()->action(id) : nullptr;
}
