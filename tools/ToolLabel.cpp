/*
 * Shows one line of text cut to the label's present width while full_ keeps the whole of it.
 * Setting the text and resizing both end in refit(), which cuts afresh from full_, so widening the
 * label brings hidden characters back.
 */
#include "tools/ToolLabel.h"

#include "tools/UI.h"

#include <QResizeEvent>

ToolLabel::ToolLabel(const QString& text, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText); // file names reach this label: never markup
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    QFont small = font();
    // A 10 pt font becomes 8.5 pt; an 8 pt one stops at 7 rather than 6.5.
    small.setPointSizeF(std::max(7.0, small.pointSizeF() - 1.5));
    setFont(small);
    setColor({});
    setFullText(text);
}

void ToolLabel::setFullText(const QString& text)
{
    full_ = text;
    refit();
}

void ToolLabel::setColor(const QColor& color)
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color.isValid() ? color : UI::secondaryColor());
    setPalette(p);
}

QColor ToolLabel::color() const { return palette().color(QPalette::WindowText); }

QSize ToolLabel::minimumSizeHint() const { return QSize(0, QLabel::minimumSizeHint().height()); }

QSize ToolLabel::sizeHint() const
{
    // Measured on full_, since the elided text would make the hint shrink along with the label.
    return QSize(fontMetrics().horizontalAdvance(full_) + 4, QLabel::sizeHint().height());
}

void ToolLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    refit();
}

void ToolLabel::refit() { setText(fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, width()))); }
