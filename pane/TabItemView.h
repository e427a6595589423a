#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QToolButton;

// One chip of a side's tab row: the pane's title, cut in the middle when it is
// too long (at the end when the chip is so narrow that a middle cut would leave
// too little of the start), and a close button. A click selects the tab; the close button or a
// middle click closes it.
class TabItemView : public QWidget {
    Q_OBJECT
public:
    explicit TabItemView(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const { return title_; }
    // The text the label shows now (the title, or its middle-cut form).
    QString shownText() const;

    void setSelected(bool selected);
    bool isSelected() const { return selected_; }

    std::function<void()> onSelect;
    std::function<void()> onClose;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QToolButton* closeButton() const { return closeButton_; }
    static constexpr int maxWidth = 200;
    // The characters of the title a chip shows at its narrowest, before "…".
    static constexpr int readableStart = 4;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void elide();

    QString title_;
    bool selected_ = false;
    QLabel* label_ = nullptr;
    QToolButton* closeButton_ = nullptr;
};
