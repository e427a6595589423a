#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

// The modifier keys the application believes are held, back as they were at the
// end of a scope. A key press a test sends to a widget runs the shortcut map
// first, which records the press's modifiers as the keyboard's state
// (QGuiApplication::keyboardModifiers, also what queryKeyboardModifiers answers
// offscreen); a test sends no key release, and a release would not clear them
// anyway, so after a Ctrl+C the rest of the process would behave as if Ctrl
// were still down.
class ScopedKeyboardModifiers {
public:
    ScopedKeyboardModifiers() : previous_(QGuiApplication::keyboardModifiers()) {}
    ~ScopedKeyboardModifiers()
    {
        if (QGuiApplication::keyboardModifiers() == previous_)
            return;
        // The same path records the old state again: a press of no key, sent to a
        // hidden widget of our own so no shortcut and no test's widget can take it.
        QWidget sink;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, previous_);
        QApplication::sendEvent(&sink, &press);
    }
    ScopedKeyboardModifiers(const ScopedKeyboardModifiers&) = delete;
    ScopedKeyboardModifiers& operator=(const ScopedKeyboardModifiers&) = delete;

private:
    Qt::KeyboardModifiers previous_;
};
