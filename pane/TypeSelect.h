#pragma once

#include <QElapsedTimer>
#include <QString>

class PaneSelection;

// Type-to-select: letters typed in quick succession form a prefix, and the first
// item from the cursor on whose name starts with it (ignoring case) becomes the
// selected row. A pause longer than the desktop's key-input interval starts a
// new prefix; the same single letter again steps past the cursor row, so
// repeating it walks through the names that start with it.
class TypeSelect {
public:
    explicit TypeSelect(PaneSelection& selection);

    // True when the text was taken as type-select input.
    bool type(const QString& text);
    // The same, with the pause rule decided by the caller: `pause` starts a new prefix.
    bool type(const QString& text, bool pause);

private:
    PaneSelection& selection_;
    QString prefix_;
    QElapsedTimer last_;
};
