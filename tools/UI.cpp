/*
 * Builds the buttons, labels and layouts that tool windows are put together from, and supplies
 * their text colours. The widgets are created without a parent: row() and column() take over the
 * ones they are given through their layout, and whoever receives the outermost one must give it an
 * owner.
 */
#include "tools/UI.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

namespace UI {

QPushButton* button(const QString& title, std::function<void()> action)
{
    auto* b = new QPushButton(title);
    b->setAutoDefault(false);
    // The button is also the connection's context, so the stored action lives as long as the
    // button does. An empty function is accepted and makes the click do nothing.
    QObject::connect(b, &QPushButton::clicked, b, [action = std::move(action)] {
        if (action)
            action();
    });
    return b;
}

QWidget* column(std::initializer_list<QWidget*> views)
{
    auto* stack = new QWidget;
    auto* layout = new QVBoxLayout(stack);
    layout->setSpacing(8);
    layout->setContentsMargins(12, 12, 12, 12);
    for (QWidget* view : views)
        layout->addWidget(view, qobject_cast<QAbstractScrollArea*>(view) ? 1 : 0);
    return stack;
}

QWidget* row(std::initializer_list<QWidget*> views)
{
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setSpacing(8);
    layout->setContentsMargins(0, 0, 0, 0);
    // Fields and status lines share the width; buttons, boxes and labels keep theirs.
    for (QWidget* view : views) {
        // The policy is read once, here, so a view must have its final size policy before it is
        // put in a row.
        const QSizePolicy::Policy h = view->sizePolicy().horizontalPolicy();
        const bool grows = h == QSizePolicy::Ignored || h == QSizePolicy::Expanding;
        layout->addWidget(view, grows ? 1 : 0, Qt::AlignVCenter);
    }
    return line;
}

QLabel* label(const QString& text)
{
    auto* l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return l;
}

QColor secondaryColor()
{
    return QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
}

QColor green() { return QColor(0x1e, 0x9e, 0x3e); }
QColor red() { return QColor(0xd7, 0x30, 0x27); }

} // namespace UI
