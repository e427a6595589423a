#pragma once

#include <QWidget>
#include <vector>

class Commands;
class QMenu;
class QToolButton;

// The row of symbol buttons above the panes, with the language switch and the
// light/dark switch at its right end. Built once, in the language of the run.
// In a window too narrow for the titled buttons they show their symbols alone
// (their tooltips name them), so the bar gives way before anything is cut.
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
    // True while the titled buttons show their symbols alone.
    bool compact() const { return compact_; }

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit();
    QToolButton* make(const QString& symbol, const QString& title, const QString& tip);

    Commands& commands_;
    std::vector<QToolButton*> buttons_;
    QToolButton* language_ = nullptr;
    QToolButton* theme_ = nullptr;
    QString themeSymbol_;
    std::vector<QToolButton*> titled_; // the buttons that show a title beside their symbol
    int fullWidth_ = 0;                // the row's width with every title
    int compactWidth_ = 0;             // and with symbols alone
    bool compact_ = false;
};
