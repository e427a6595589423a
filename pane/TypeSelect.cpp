/*
 * Turns typed text into a row selection: one overload judges the pause from `last_`, the other
 * updates `prefix_` and searches the rows circularly from the cursor.
 */
#include "pane/TypeSelect.h"

#include "pane/PaneSelection.h"

#include <QGuiApplication>
#include <QStyleHints>
#include <algorithm>

TypeSelect::TypeSelect(PaneSelection& selection) : selection_(selection) {}

bool TypeSelect::type(const QString& text)
{
    if (text.isEmpty() || !text.at(0).isPrint())
        return false;
    const bool pause = !last_.isValid() || last_.elapsed() > QGuiApplication::styleHints()->keyboardInputInterval();
    // Restarted only after `elapsed()` is read, or the measured pause would be near zero.
    last_.start();
    return type(text, pause);
}

bool TypeSelect::type(const QString& text, bool pause)
{
    if (text.isEmpty() || !text.at(0).isPrint())
        return false;
    if (pause)
        prefix_.clear();
    // The same letter again steps to the next match instead of growing the prefix.
    const bool repeat = prefix_.size() == 1 && text.size() == 1 && prefix_.compare(text, Qt::CaseInsensitive) == 0;
    if (!repeat)
        prefix_ += text;
    const FileItems& rows = selection_.rows();
    const int n = int(rows.size());
    if (n == 0)
        return true;
    const int cursor = std::max(0, selection_.cursor());
    const int start = repeat ? cursor + 1 : cursor;
    for (int i = 0; i < n; ++i) {
        // Wraps past the end: with 5 rows and the cursor on 4, a repeat starts at 5, so row 0 is
        // tried first and row 4 last.
        const int r = (start + i) % n;
        if (rows[size_t(r)]->displayName().startsWith(prefix_, Qt::CaseInsensitive)) {
            selection_.selectOnly(r);
            break;
        }
    }
    // Taken even when no name matches.
    return true;
}
