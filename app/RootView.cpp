#include "app/RootView.h"

#include <QVBoxLayout>

RootView::RootView(QWidget* top, QWidget* middle, QWidget* bottom, QWidget* parent)
    : QWidget(parent), top_(top), middle_(middle), bottom_(bottom)
{
    auto* column = new QVBoxLayout(this);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    // A vertical box gives exactly the fixed layout: bars at their fitting
    // heights (none while hidden), the middle the remaining height, never negative.
    if (top_)
        column->addWidget(top_, 0);
    column->addWidget(middle_, 1);
    if (bottom_)
        column->addWidget(bottom_, 0);
}
