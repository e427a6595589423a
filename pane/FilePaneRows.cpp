// FilePane: filtering, sorting and the rows' placement; the selection verbs forward to PaneSelection.
#include "pane/FilePane.h"
#include "pane/PaneModel.h"
#include "pane/PaneOptions.h"
#include "pane/PaneRows.h"
#include "pane/PaneSelection.h"
#include "pane/PaneTable.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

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
    model->setRows(std::move(rows));
    folderRows_.reset();
    const std::optional<int> rename = selection_->placeOnRows(select, cursorOnly);
    updateStatus();
    updatePreview();
    // Only the new item itself may be renamed: when the filter hides it, the
    // cursor rests on some other item, which must not be renamed instead.
    if (rename) {
        QPointer<FilePane> weak(this);
        QTimer::singleShot(0, this, [weak] {
            if (weak)
                weak->beginRename();
        });
    }
}

void FilePane::refilterKeeping()
{
    const PaneSelection::Kept kept = selection_->kept();
    refilter(kept.names, kept.cursorOnly);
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

FileItems FilePane::selectedItems() const { return selection_->selectedItems(); }

std::vector<std::string> FilePane::selectedPaths() const { return selection_->selectedPaths(); }

void FilePane::invertSelection() { selection_->invert(); }

void FilePane::moveCursor(int row) { selection_->moveCursor(row); }

void FilePane::filterChanged(const QString& text)
{
    filterText = text;
    refilterKeeping();
}
