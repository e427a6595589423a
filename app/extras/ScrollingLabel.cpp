/*
 * Draws one line of text and slides it left while it does not fit. timer_ is both the clock and
 * the "scrolling" flag: reevaluate() creates or deletes it after a change of text or size and on
 * showing, and hiding deletes it. Each tick advance() moves offset_, and paintEvent() places the
 * text from it.
 */
#include "app/extras/ScrollingLabel.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

ScrollingLabel::ScrollingLabel(QWidget* parent)
    : QWidget(parent)
{
    QFont small = font();
    // pointSizeF() is negative for a font sized in pixels, which then gets 9 points; otherwise 13
    // points become 11.
    small.setPointSizeF(small.pointSizeF() > 0 ? small.pointSizeF() * 11.0 / 13.0 : 9.0);
    setFont(small);
    setForegroundRole(QPalette::PlaceholderText); // the secondary text colour
    setFixedHeight(16);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumWidth(40);
}

int ScrollingLabel::textWidth() const { return QFontMetrics(font()).horizontalAdvance(text_); }

void ScrollingLabel::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    offset_ = 0;
    setToolTip(QString()); // the strip's own tooltip shows through
    update();
    reevaluate();
}

void ScrollingLabel::reevaluate()
{
    const bool inWindow = isVisible();
    if (!text_.isEmpty() && textWidth() > width() && inWindow) {
        // A timer already running is kept, so a resize does not send the text back to its start.
        if (!timer_) {
            timer_ = new QTimer(this);
            timer_->setInterval(1000 / 30);
            connect(timer_, &QTimer::timeout, this, &ScrollingLabel::advance);
            timer_->start();
        }
        return;
    }
    delete timer_;
    timer_ = nullptr;
    offset_ = 0;
}

void ScrollingLabel::advance()
{
    offset_ += step;
    // For a text 300 px wide the offset runs to 340, where the second copy stands at 300 - 340 +
    // 40 = 0, the first copy's starting place. Going back to 0 there shows no jump.
    if (offset_ > textWidth() + gap)
        offset_ = 0;
    update();
}

void ScrollingLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setClipRect(rect());
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const QFontMetrics metrics(font());
    // drawText() takes the baseline: with height 16, font height 14 and ascent 11 it is 1 + 11 + 1
    // = 13.
    const int y = (height() - metrics.height()) / 2 + metrics.ascent() + 1;
    painter.drawText(QPointF(-offset_, y), text_);
    if (timer_)
        painter.drawText(QPointF(textWidth() - offset_ + gap, y), text_);
}

void ScrollingLabel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    reevaluate();
}

void ScrollingLabel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    reevaluate();
}

void ScrollingLabel::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // No ticks or repaints are spent on a hidden label; showEvent() starts the scroll afresh from
    // 0.
    delete timer_;
    timer_ = nullptr;
    offset_ = 0;
}

// The strip handles presses, drags and double-clicks; ignored events reach it.
void ScrollingLabel::mousePressEvent(QMouseEvent* event) { event->ignore(); }
void ScrollingLabel::mouseMoveEvent(QMouseEvent* event) { event->ignore(); }
void ScrollingLabel::mouseReleaseEvent(QMouseEvent* event) { event->ignore(); }
void ScrollingLabel::mouseDoubleClickEvent(QMouseEvent* event) { event->ignore(); }
