#include "pane/StatusLabel.h"

#include "core/VisibleText.h"

#include <QResizeEvent>

StatusLabel::StatusLabel(QWidget* parent) : QLabel(parent)
{
    // File names reach this label: never read them as markup.
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void StatusLabel::setFullText(const QString& text)
{
    // One line always: a name's line break or direction control is shown as a symbol.
    full_ = VisibleText::of(text);
    refit();
}

QSize StatusLabel::minimumSizeHint() const { return QSize(0, QLabel::minimumSizeHint().height()); }

void StatusLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    refit();
}

void StatusLabel::refit()
{
    setText(fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, width())));
}
