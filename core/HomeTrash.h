#pragma once

#include <string>

// Moves an item into the user's Trash ($XDG_DATA_HOME/Trash, by the freedesktop
// Trash specification) working on the path's bytes alone, so a name that is not
// valid UTF-8 is trashed as it stands and restores to the same name. The
// information file, which records the original path, claims the name first
// (O_EXCL); the item then moves with a non-replacing rename. Only items on the
// Trash's own volume are taken: elsewhere the move would be a copy.
class HomeTrash {
public:
    // 0 on success, else the errno (EXDEV for an item on another volume).
    static int move(const std::string& path);
    // The Trash folder in use.
    static std::string folder();
};
