#pragma once

class FilePane;
class QKeyEvent;

// The list's keyboard map. Cursor keys without a modifier move the keyboard
// cursor (and clear the selection); Return opens; Tab and Ctrl+Tab switch sides
// and tabs; Backspace goes up; F2 to F8 and Delete run the item commands
// whatever modifier is held (Shift makes F8 and Delete permanent). Every other
// key is left to the table.
class PaneKeyMap {
public:
    // True when the key was used.
    static bool handle(FilePane& pane, const QKeyEvent& event);

private:
    static bool navigation(FilePane& pane, int key);
    // The other side's current pane becomes active and takes the focus.
    static void otherSide(FilePane& pane);
};
