#pragma once

#include <QWidget>
#include <vector>

class Commands;
class QPushButton;

// The row of plain buttons under the panes that repeat the function-key
// commands, each titled with its key in front. The keys themselves belong to
// the pane's key map and the menus; the buttons react to clicks.
class FunctionKeyBar : public QWidget {
    Q_OBJECT
public:
    explicit FunctionKeyBar(Commands& commands, QWidget* parent = nullptr);

    const std::vector<QPushButton*>& buttons() const { return buttons_; }

private:
    std::vector<QPushButton*> buttons_;
};
