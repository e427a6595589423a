#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

class QTimer;

// A one-line label that scrolls its text to the left, a second copy following
// 40 px behind the first, while the text is wider than the label. Mouse presses
// go on to the parent, so clicks and drags act as on the strip that holds it.
class ScrollingLabel : public QWidget {
public:
    explicit ScrollingLabel(QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    double offset() const { return offset_; }
    bool scrolling() const { return timer_ != nullptr; }
    // Width of the text in the label's font.
    int textWidth() const;

    static constexpr double step = 0.8;
    static constexpr int gap = 40;

    // One timer tick (the timer calls it every 1/30 s while scrolling).
    void advance();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void reevaluate();

    QString text_;
    double offset_ = 0;
    QTimer* timer_ = nullptr;
};
