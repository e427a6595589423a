/*
 * Keeps a pane's cursor row beside Qt's selection model and carries both across a change of rows.
 * The cursor is a plain row number that outlives an empty selection and otherwise follows
 * selection changes through selectionChanged(). Around a new listing, kept() records names while
 * the old rows are in place, and placeOnRows() finds them again once the new rows are in the
 * model. Scrolling is left to whoever listens to reveal().
 */
#include "pane/PaneSelection.h"

#include "pane/PaneModel.h"

#include <QItemSelectionModel>
#include <algorithm>
#include <unordered_set>

PaneSelection::PaneSelection(PaneModel& model, QItemSelectionModel& selection, QObject* parent)
    : QObject(parent), model_(model), selection_(selection)
{
    connect(&selection_, &QItemSelectionModel::selectionChanged, this, &PaneSelection::selectionChanged);
}

const FileItems& PaneSelection::rows() const { return model_.rows(); }

FileItemPtr PaneSelection::cursorItem() const
{
    const FileItems& list = rows();
    // The rows can be replaced by a shorter list while the cursor keeps its number, so the range
    // is checked on each read.
    return cursor_ >= 0 && cursor_ < int(list.size()) ? list[size_t(cursor_)] : nullptr;
}

void PaneSelection::setCursor(int row)
{
    if (row == cursor_)
        return;
    const int previous = std::exchange(cursor_, row);
    emit cursorChanged(row, previous);
}

void PaneSelection::moveCursor(int row)
{
    const int n = int(rows().size());
    // In a list of 10 rows, 12 becomes 9. An empty list gives min(row, -1) and then 0, which the
    // test below keeps from being revealed.
    const int target = std::max(0, std::min(row, n - 1));
    setCursor(target);
    selection_.clearSelection();
    if (target < n)
        emit reveal(target);
    emit cursorMoved();
}

std::vector<int> PaneSelection::selectedRows() const
{
    std::vector<int> out;
    const int n = int(rows().size());
    // Ranges may cover single cells, so one row can appear in several of them; sorting and
    // removing duplicates gives the ascending list that invert() and selectionChanged() need.
    for (const QItemSelectionRange& range : selection_.selection())
        for (int r = range.top(); r <= range.bottom() && r < n; ++r)
            out.push_back(r);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

FileItems PaneSelection::selectedItems() const
{
    FileItems out;
    const FileItems& list = rows();
    for (int r : selectedRows())
        out.push_back(list[size_t(r)]);
    return out;
}

std::vector<std::string> PaneSelection::selectedPaths() const
{
    std::vector<std::string> out;
    for (const FileItemPtr& item : selectedItems())
        out.push_back(item->path);
    return out;
}

bool PaneSelection::isSelected(int row) const { return selection_.isRowSelected(row, {}); }

void PaneSelection::selectRows(const std::vector<int>& chosen)
{
    // Contiguous rows become one range: selecting thousands of rows stays cheap.
    QItemSelection selection;
    const int last = PaneModel::ColumnCount - 1;
    // Expects ascending rows: 2, 3, 4, 8 become the ranges 2 to 4 and 8 to 8. Each range spans
    // every column, since the select() call below does not widen it to whole rows.
    for (size_t i = 0; i < chosen.size();) {
        size_t j = i;
        while (j + 1 < chosen.size() && chosen[j + 1] == chosen[j] + 1)
            ++j;
        selection.append(QItemSelectionRange(model_.index(chosen[i], 0), model_.index(chosen[j], last)));
        i = j + 1;
    }
    selection_.select(selection, QItemSelectionModel::ClearAndSelect);
}

void PaneSelection::selectOnly(int row)
{
    const QModelIndex index = model_.index(row, 0);
    selection_.select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // NoUpdate moves Qt's current index without touching the selection just made.
    selection_.setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    emit reveal(row);
}

void PaneSelection::invert()
{
    const std::vector<int> selected = selectedRows();
    std::vector<int> others;
    size_t next = 0;
    // Both sequences ascend, so one pass is enough: with five rows and 1 and 3 selected, 0, 2 and
    // 4 remain.
    for (int r = 0; r < int(rows().size()); ++r) {
        if (next < selected.size() && selected[next] == r) {
            ++next;
            continue;
        }
        others.push_back(r);
    }
    if (others.empty())
        selection_.clearSelection();
    else
        selectRows(others);
}

void PaneSelection::clear() { selection_.clearSelection(); }

void PaneSelection::syncCurrent()
{
    if (cursor_ >= 0 && selection_.currentIndex().row() != cursor_)
        selection_.setCurrentIndex(model_.index(cursor_, 0), QItemSelectionModel::NoUpdate);
}

PaneSelection::Kept PaneSelection::kept() const
{
    Kept out;
    const FileItems selected = selectedItems();
    if (!selected.empty()) {
        for (const FileItemPtr& item : selected)
            out.names.push_back(item->name);
        return out;
    }
    if (const FileItemPtr item = cursorItem())
        out.names.push_back(item->name);
    // Tells place() to bring back only the cursor, so an item that was merely under it does not
    // come back selected.
    out.cursorOnly = true;
    return out;
}

PaneSelection::Placement PaneSelection::place(const FileItems& list, const std::vector<std::string>& names,
                                              bool cursorOnly, const SelectionHint& hint)
{
    Placement out;
    const int n = int(list.size());
    // A rename target that is found wins over the kept names and becomes the sole selected row; if
    // it is absent, the names are tried as usual.
    if (hint.rename) {
        for (int r = 0; r < n; ++r) {
            if (list[size_t(r)]->name == *hint.rename) {
                out.select.push_back(r);
                out.rename = true;
                break;
            }
        }
    }
    if (!out.rename && !names.empty()) {
        const std::unordered_set<std::string> wantedNames(names.begin(), names.end());
        // One name (the usual cursor item) is compared directly: no hashing of every row's name.
        auto wanted = [&](const std::string& name) {
            return names.size() == 1 ? name == names.front() : wantedNames.count(name) > 0;
        };
        for (int r = 0; r < n; ++r) {
            if (!wanted(list[size_t(r)]->name))
                continue;
            if (cursorOnly) {
                out.cursor = r;
                break;
            }
            out.select.push_back(r);
        }
    }
    if (!out.select.empty())
        out.cursor = out.select.front();
    else if (out.cursor < 0 && n > 0)
        out.cursor = hint.row ? std::clamp(*hint.row, 0, n - 1) : 0;
    return out;
}

std::optional<int> PaneSelection::placeOnRows(const std::vector<std::string>& names, bool cursorOnly)
{
    // Taking the hint out of the member makes it count for one placement only.
    const Placement placement = place(rows(), names, cursorOnly, std::exchange(hint_, {}));
    // While this is set, selectionChanged() does nothing; otherwise it would move the cursor to
    // the last selected row instead of the first, and emit changed() midway.
    placing_ = true;
    if (!placement.select.empty()) {
        selectRows(placement.select);
        emit reveal(placement.select.front());
    } else {
        selection_.clearSelection();
    }
    setCursor(placement.cursor);
    // A new folder must not keep the old one's scroll position.
    if (placement.select.empty() && placement.cursor >= 0)
        emit reveal(placement.cursor);
    placing_ = false;
    if (placement.rename)
        return placement.select.front();
    return std::nullopt;
}

void PaneSelection::selectionChanged()
{
    if (placing_)
        return;
    const std::vector<int> selected = selectedRows();
    // Rows 2 and 5 selected put the cursor on 5. Clearing the selection leaves the cursor where it
    // was but still emits changed().
    if (!selected.empty())
        setCursor(selected.back());
    emit changed();
}
