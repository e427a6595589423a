#pragma once

#include <QElapsedTimer>
#include <QString>

class FilePane;

// Type-to-select: letters typed in quick succession form a prefix, and the first
// item from the cursor on whose name starts with it (ignoring case) becomes the
// selected row. A pause longer than the desktop's key-input interval starts a
// new prefix; the same single letter again steps past the cursor row, so
// repeating it walks through the names that start with it.
class TypeSelect {
public:
    // True when the text was taken as type-select input.
    bool type(FilePane& pane, const QString& text);

private:
    QString prefix_;
    QElapsedTimer last_;
};
