#pragma once

#include <QColor>
#include <QString>
#include <functional>
#include <initializer_list>

class QLabel;
class QPushButton;
class QWidget;

// Builders shared by the tool windows.
namespace UI {

// A push button that runs `action` when clicked.
QPushButton* button(const QString& title, std::function<void()> action);
// The vertical stack of a tool's content: 8 px between rows, 12 px margins, every
// row as wide as the window; tables take the extra height.
QWidget* column(std::initializer_list<QWidget*> views);
// A horizontal row of controls, 8 px apart, centred vertically. Text fields and
// status lines share the width; buttons, check boxes and labels keep theirs.
QWidget* row(std::initializer_list<QWidget*> views);
// A plain label for a row.
QLabel* label(const QString& text);

// Colours of the tools' texts: secondary (help and status lines, rows that do
// not change), success and failure.
QColor secondaryColor();
QColor green();
QColor red();

} // namespace UI
