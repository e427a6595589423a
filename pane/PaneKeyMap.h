#pragma once

#include <optional>

class PaneSelection;
class QKeyEvent;

// The list's keyboard map. Cursor keys without a modifier move the keyboard
// cursor (and clear the selection); Return opens; Tab and Ctrl+Tab switch sides
// and tabs; Backspace goes up; F2 to F8 and Delete run the item commands
// whatever modifier is held (Shift makes F8 and Delete permanent). Every other
// key is left to the table.
//
// The map moves the cursor itself and names every other command; the pane
// runs those.
class PaneKeyMap {
public:
    enum class Command {
        moved,        // the cursor moved (done by the map)
        open,         // the selection, or the cursor item
        otherSide,    // the other side's pane becomes active
        nextTab,
        previousTab,
        up,           // the parent folder
        cancelDelete, // stops a deletion under way; the key is the list's only if one ran
        rename,
        sizes,        // folder sizes measured again
        address,      // the address box takes the keyboard
        copy,         // to the other side
        move,         // to the other side
        newFolder,
        trash,
        deletePermanently,
    };

    // The command of `event`, nullopt for a key the map leaves to the table.
    // PageUp and PageDown move the cursor by `page` rows.
    static std::optional<Command> map(PaneSelection& selection, int page, const QKeyEvent& event);

private:
    static bool navigation(PaneSelection& selection, int page, int key);
};
