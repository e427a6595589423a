#pragma once

#include <QWidget>
#include <vector>

class Commands;
class QMenu;
class QToolButton;

// The row of symbol buttons above the panes, with the language switch and the
// light/dark switch at its right end. Built once, in the language of the run.
class CommandBar : public QWidget {
    Q_OBJECT
public:
    explicit CommandBar(Commands& commands, QWidget* parent = nullptr);

    // The symbol and tooltip of the light/dark switch show the mode a click
    // switches to.
    void updateThemeButton();
    // Opens a menu 2 pixels under a button; nothing for anything but a widget.
    static void popUp(QMenu* menu, QObject* sender);

    // The left buttons in order (tests, look).
    const std::vector<QToolButton*>& buttons() const { return buttons_; }
    QToolButton* languageButton() const { return language_; }
    QToolButton* themeButton() const { return theme_; }
    // The symbol the light/dark switch shows now.
    QString themeSymbol() const { return themeSymbol_; }

private:
    QToolButton* make(const QString& symbol, const QString& title, const QString& tip);

    Commands& commands_;
    std::vector<QToolButton*> buttons_;
    QToolButton* language_ = nullptr;
    QToolButton* theme_ = nullptr;
    QString themeSymbol_;
};
