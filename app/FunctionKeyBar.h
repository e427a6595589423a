#pragma once

#include <QWidget>
#include <vector>

class Commands;
class QPushButton;

// The row of plain buttons under the panes that repeat the function-key
// commands, each titled with its key in front. The keys themselves belong to
// the pane's key map and the menus; the buttons react to clicks. In a window
// too narrow for the titles the buttons show their keys alone, the titles
// moving to their tooltips, so the bar gives way before anything is cut.
class FunctionKeyBar : public QWidget {
    Q_OBJECT
public:
    explicit FunctionKeyBar(Commands& commands, QWidget* parent = nullptr);

    const std::vector<QPushButton*>& buttons() const { return buttons_; }
    // True while the buttons show their keys alone.
    bool compact() const { return compact_; }

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The width the row takes with these button texts.
    int rowWidth(const std::vector<QString>& texts) const;
    void fit();

    std::vector<QPushButton*> buttons_;
    std::vector<QString> keys_;   // "F5"
    std::vector<QString> titles_; // "F5  Copy →"
    bool compact_ = false;
};
