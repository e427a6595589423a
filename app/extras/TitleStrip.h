#pragma once

#include <QPoint>
#include <QWidget>
#include <functional>

class PlinkarLink;
class QLabel;
class QToolButton;
class ScrollingLabel;

// The companion player's strip: a status dot, the current track, the next
// titles scrolling, and the previous, play/pause and next buttons. A
// double-click on it maximizes or restores the window; a drag moves the window.
class TitleStrip : public QWidget {
public:
    TitleStrip(std::function<void()> previous, std::function<void()> playPause, std::function<void()> next,
               QWidget* parent = nullptr);

    // Rewrites every part of the strip from the link.
    void update(const PlinkarLink& link);

    QWidget* dot() const { return dot_; }
    QLabel* now() const { return now_; }
    ScrollingLabel* next() const { return next_; }
    QToolButton* prev() const { return prev_; }
    QToolButton* play() const { return play_; }
    QToolButton* fwd() const { return fwd_; }
    // The symbol the play button shows: "playpause.fill", "play.fill" or "pause.fill".
    const QString& playSymbol() const { return playSymbol_; }
    bool dotGreen() const { return dotGreen_; }
    QSize sizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QWidget* dot_ = nullptr;
    QLabel* now_ = nullptr;
    ScrollingLabel* next_ = nullptr;
    QToolButton* prev_ = nullptr;
    QToolButton* play_ = nullptr;
    QToolButton* fwd_ = nullptr;
    QString playSymbol_;
    bool dotGreen_ = false;
    QPoint pressAt_;
    bool pressed_ = false;
};
