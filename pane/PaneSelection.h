#pragma once

#include "core/FileItem.h"

#include <QObject>
#include <optional>
#include <string>
#include <vector>

class PaneModel;
class QItemSelection;
class QItemSelectionModel;

// What the next placement of a pane's rows should do beyond keeping the names
// it is given. Both parts are used once, by the next placement.
struct SelectionHint {
    // An item just made (a new folder, a pasted image): selected and renamed
    // in place once it is listed.
    std::optional<std::string> rename;
    // The cursor's row when no kept name is listed any more: the first row of
    // a deleted selection, so the cursor stays where the items were.
    std::optional<int> row;
};

// The keyboard cursor and the selection of a pane's rows. They are separate:
// the cursor may rest on a row that is not selected, and the selection never
// falls back to the cursor row. The selection is held by the table's
// selection model (the view draws it and the mouse changes it); the cursor is
// held here, and the table draws it as an outline.
//
// A selection changed by hand is announced by `changed`, a key's move by
// `cursorMoved`; a placement on new rows is announced by no signal (its caller
// updates what depends on it once). The cursor follows the last selected row.
class PaneSelection : public QObject {
    Q_OBJECT
public:
    PaneSelection(PaneModel& model, QItemSelectionModel& selection, QObject* parent = nullptr);

    // The rows shown (the model's).
    const FileItems& rows() const;

    // The cursor row, -1 for none. It may name no row (an empty list after a
    // move): readers check it against the rows.
    int cursor() const { return cursor_; }
    // The cursor item, or nullptr when the cursor names no row.
    FileItemPtr cursorItem() const;
    // Moves the cursor outline alone; the selection is left as it is.
    void setCursor(int row);
    // Moves the cursor to `row`, kept within the rows, clears the selection and
    // shows the row.
    void moveCursor(int row);

    // The selected rows in order, each once.
    std::vector<int> selectedRows() const;
    FileItems selectedItems() const;
    std::vector<std::string> selectedPaths() const;
    bool isSelected(int row) const;
    // Replaces the selection with `rows` (sorted); contiguous rows become one range.
    void selectRows(const std::vector<int>& rows);
    // Selects `row` alone, makes it Qt's current row and shows it.
    void selectOnly(int row);
    void invert();
    void clear();
    // Qt's current row becomes the cursor row, so that keys left to the table
    // (Shift+arrows extend the selection) start from the cursor.
    void syncCurrent();

    // The names to keep across new rows: the selected names, else the cursor
    // item's name alone (`cursorOnly`, so that it gets the cursor and no selection).
    struct Kept {
        std::vector<std::string> names;
        bool cursorOnly = false;
    };
    Kept kept() const;

    // Hints for the next placement.
    void renameAfterReload(std::string name) { hint_.rename = std::move(name); }
    void cursorAfterReload(int row) { hint_.row = row; }
    const SelectionHint& hint() const { return hint_; }

    // Where the selection and the cursor go on new rows, in order of rule:
    // 1. the hint's new item, if listed, is selected (and renamed);
    // 2. with `cursorOnly`, the first row named in `names` gets the cursor;
    // 3. otherwise every row named is selected, the cursor on the first;
    // 4. when none is listed, the cursor goes to the hint's row (kept within the rows);
    // 5. else to the first row (-1 for no rows).
    struct Placement {
        std::vector<int> select; // sorted
        int cursor = -1;
        bool rename = false; // select.front() is the hint's new item
    };
    static Placement place(const FileItems& rows, const std::vector<std::string>& names, bool cursorOnly,
                           const SelectionHint& hint);

    // Places the selection and the cursor on the model's new rows and uses up
    // the hint; `changed` is not emitted. Returns the row to rename, if any.
    std::optional<int> placeOnRows(const std::vector<std::string>& names, bool cursorOnly);

signals:
    // The selection changed by the user's hand (a click, the rubber band,
    // type-select), not by a placement.
    void changed();
    // `moveCursor` moved the cursor and cleared the selection.
    void cursorMoved();
    // The cursor outline moved from `previous` to `now`, by any means.
    void cursorChanged(int now, int previous);
    // `row` should be scrolled into view.
    void reveal(int row);

private:
    void selectionChanged();

    PaneModel& model_;
    QItemSelectionModel& selection_;
    int cursor_ = -1;
    SelectionHint hint_;
    bool placing_ = false;
};
