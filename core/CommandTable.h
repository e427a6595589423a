#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>
#include <string_view>
#include <vector>

// One row per command of the main window: its name, its menu title in both
// languages and its keys. The menus, the button bars' tooltips, the panes'
// button tips and the About box's help lines all read their texts and keys
// from here, so a key shown to the user is always the key that works. It is
// data without widgets, below every layer that shows a key.
struct CommandSpec {
    std::string_view id;  // the command's name, as the controller's action
    const char* english;  // the menu title
    const char* french;
    QList<QKeySequence> keys; // the first one is the one shown
};

namespace CommandTable {

const std::vector<CommandSpec>& all();
// The row of a command; nullptr for an unknown name.
const CommandSpec* find(std::string_view id);
// The menu title in the interface language.
QString title(std::string_view id);
// The first key of the command in the desktop's own notation ("Ctrl+Shift+N");
// empty for a command without a key.
QString keyText(std::string_view id);
// The key the file list answers itself for the command (a function key, Tab),
// beside the window's keys; empty for a command without one.
QKeySequence listKey(std::string_view id);
QString listKeyText(std::string_view id);
// Key combinations the desktop or the display server takes before any window
// sees them; no command may use one.
const QList<QKeySequence>& reservedKeys();

} // namespace CommandTable
