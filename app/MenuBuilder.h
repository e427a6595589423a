#pragma once

class Commands;
class QMenuBar;

// The main window's menu bar: the application, File, Edit, Actions, Go, View,
// Tools and Window menus, in the language of the run, made once from the
// command table. The switches' check marks start from the values the
// controller runs with.
namespace MenuBuilder {

QMenuBar* build(Commands& commands);

} // namespace MenuBuilder
