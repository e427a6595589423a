// FilePane: filtering, sorting, the selection and the keyboard cursor.
#include "pane/FilePane.h"
#include "pane/PaneModel.h"
#include "pane/PaneOptions.h"
#include "pane/PaneRows.h"
#include "pane/PaneTable.h"

#include <QHeaderView>
#include <QItemSelection>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <unordered_set>

void FilePane::refilter(const std::vector<std::string>& select, bool cursorOnly)
{
    applyOrder(PaneRows::build(items, itemRanks_, PaneRows::Params{filterText, options_->showHidden(), sortKey, sortAscending}),
               select, cursorOnly);
}

void FilePane::applyOrder(const std::vector<uint32_t>& order, const std::vector<std::string>& select,
                          bool cursorOnly)
{
    FileItems rows = PaneRows::gather(items, order);
    int folders = 0;
    int sized = 0;
    for (const FileItemPtr& item : rows) {
        folders += item->isDir ? 1 : 0;
        sized += item->isDir || item->isPackage ? 1 : 0;
    }
    applyRows(std::move(rows), folders, sized, select, cursorOnly);
}

void FilePane::applyRows(FileItems rows, int folders, int sized, const std::vector<std::string>& select,
                         bool cursorOnly)
{
    shownFolders_ = folders;
    shownSized_ = sized;
    applyingRows_ = true;
    model->setRows(std::move(rows));
    folderRows_.reset();
    const FileItems& list = shown();
    const int n = int(list.size());

    std::vector<int> toSelect;
    int cursor = -1;
    bool renameFound = false;
    if (pendingRename) {
        for (int r = 0; r < n; ++r) {
            if (list[size_t(r)]->name == *pendingRename) {
                toSelect.push_back(r);
                renameFound = true;
                break;
            }
        }
    }
    if (!renameFound && !select.empty()) {
        const std::unordered_set<std::string> names(select.begin(), select.end());
        // One name (the usual cursor item) is compared directly: no hashing of every row's name.
        auto wanted = [&](const std::string& name) {
            return select.size() == 1 ? name == select.front() : names.count(name) > 0;
        };
        for (int r = 0; r < n; ++r) {
            if (!wanted(list[size_t(r)]->name))
                continue;
            if (cursorOnly) {
                cursor = r;
                break;
            }
            toSelect.push_back(r);
        }
    }
    if (toSelect.empty() && cursor < 0) {
        if (selectAfterIndex && n > 0) {
            cursor = std::min(*selectAfterIndex, n - 1);
        } else {
            cursor = n > 0 ? 0 : -1;
        }
    }
    selectAfterIndex.reset();

    if (!toSelect.empty()) {
        selectRows(toSelect);
        table->scrollTo(model->index(toSelect.front(), 0));
        table->setCursorRow(toSelect.front());
    } else {
        table->selectionModel()->clearSelection();
        table->setCursorRow(cursor);
        // A new folder must not keep the old one's scroll position.
        if (cursor >= 0)
            table->scrollTo(model->index(cursor, 0));
    }
    applyingRows_ = false;
    updateStatus();
    updatePreview();

    if (pendingRename) {
        pendingRename.reset();
        // Only the new item itself may be renamed: when the filter hides it, the
        // cursor rests on some other item, which must not be renamed instead.
        if (renameFound) {
            QPointer<FilePane> weak(this);
            QTimer::singleShot(0, this, [weak] {
                if (weak)
                    weak->beginRename();
            });
        }
    }
}

void FilePane::refilterKeeping()
{
    const FileItems selected = selectedItems();
    if (!selected.empty()) {
        std::vector<std::string> names;
        for (const FileItemPtr& item : selected)
            names.push_back(item->name);
        refilter(names, false);
        return;
    }
    const int cursor = table->cursorRow();
    if (cursor >= 0 && cursor < int(shown().size()))
        refilter({shown()[size_t(cursor)]->name}, true);
    else
        refilter({}, true);
}

void FilePane::setSort(const QString& key, bool ascending)
{
    sortKey = key;
    sortAscending = ascending;
    table->horizontalHeader()->setSortIndicator(PaneModel::column(key),
                                                ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void FilePane::onSortIndicatorChanged(int column, Qt::SortOrder order)
{
    const QString key = PaneModel::identifier(column);
    if (key.isEmpty())
        return;
    sortKey = key;
    sortAscending = order == Qt::AscendingOrder;
    refilterKeeping();
}

std::vector<int> FilePane::selectedRows() const
{
    std::vector<int> rows;
    const int n = int(shown().size());
    for (const QItemSelectionRange& range : table->selectionModel()->selection())
        for (int r = range.top(); r <= range.bottom() && r < n; ++r)
            rows.push_back(r);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void FilePane::selectRows(const std::vector<int>& rows)
{
    // Contiguous rows become one range: selecting thousands of rows stays cheap.
    QItemSelection selection;
    const int last = PaneModel::ColumnCount - 1;
    for (size_t i = 0; i < rows.size();) {
        size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        selection.append(QItemSelectionRange(model->index(rows[i], 0), model->index(rows[j], last)));
        i = j + 1;
    }
    table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

FileItems FilePane::selectedItems() const
{
    FileItems out;
    for (int r : selectedRows())
        out.push_back(shown()[size_t(r)]);
    return out;
}

std::vector<std::string> FilePane::selectedPaths() const
{
    std::vector<std::string> out;
    for (const FileItemPtr& item : selectedItems())
        out.push_back(item->path);
    return out;
}

void FilePane::onSelectionChanged()
{
    if (applyingRows_)
        return;
    const std::vector<int> rows = selectedRows();
    if (!rows.empty())
        table->setCursorRow(rows.back());
    updateStatus();
    updatePreview();
}

void FilePane::invertSelection()
{
    const std::vector<int> selected = selectedRows();
    std::vector<int> rows;
    size_t next = 0;
    for (int r = 0; r < int(shown().size()); ++r) {
        if (next < selected.size() && selected[next] == r) {
            ++next;
            continue;
        }
        rows.push_back(r);
    }
    if (rows.empty())
        table->selectionModel()->clearSelection();
    else
        selectRows(rows);
}

void FilePane::moveCursor(int row)
{
    const int n = int(shown().size());
    const int target = std::max(0, std::min(row, n - 1));
    table->setCursorRow(target);
    table->selectionModel()->clearSelection();
    if (target < n)
        table->scrollTo(model->index(target, 0));
    updatePreview();
}

void FilePane::filterChanged(const QString& text)
{
    filterText = text;
    refilterKeeping();
}
