/*
 * Binds two window-wide shortcuts: F10 activates an entry of the menu bar, and Shift+F10 sends the
 * focused widget a context menu event made here.
 */
#include "app/MenuKeys.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenuBar>
#include <QShortcut>

MenuKeys::MenuKeys(QWidget* window, QMenuBar* bar) : QObject(window), window_(window), bar_(bar)
{
    auto* first = new QShortcut(QKeySequence(Qt::Key_F10), window);
    first->setContext(Qt::WindowShortcut);
    connect(first, &QShortcut::activated, this, [this] {
        // Hidden or disabled entries are skipped, so the menu that opens is the first usable one.
        for (QAction* menu : bar_->actions())
            if (menu->isVisible() && menu->isEnabled() && menu->menu()) {
                bar_->setActiveAction(menu);
                return;
            }
    });
    auto* popup = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), window);
    popup->setContext(Qt::WindowShortcut);
    connect(popup, &QShortcut::activated, this, &MenuKeys::popupFocused);
}

void MenuKeys::popupFocused()
{
    QWidget* focus = window_->focusWidget();
    if (!focus || !focus->isEnabled())
        return;
    // As the platform reports the Menu key: a keyboard request at the text cursor, or the middle.
    const QRect cursor = focus->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    // A widget that reports no text cursor gives an empty rectangle, which is not valid, and its
    // centre is used instead.
    const QPoint at = cursor.isValid() ? cursor.center() : focus->rect().center();
    QContextMenuEvent request(QContextMenuEvent::Keyboard, at, focus->mapToGlobal(at),
                              QApplication::keyboardModifiers());
    // sendEvent delivers before it returns, so the event can live on the stack.
    QApplication::sendEvent(focus, &request);
}
