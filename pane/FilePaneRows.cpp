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

// Turns the listing's rows into what the table shows. Filter changes and clicks on a sort header
// update the listing first, then go through refilterKeeping and refilter to applyRows, which also
// takes rows handed to it directly. The selection is carried across by names, because row numbers
// change when rows are replaced.
void FilePane::refilter(const std::vector<std::string>& select, bool cursorOnly)
{
    applyRows(listing_->rows(), select, cursorOnly);
}

void FilePane::applyRows(PaneListing::Rows rows, const std::vector<std::string>& select, bool cursorOnly)
{
    shownFolders_ = rows.folders;
    shownSized_ = rows.sized;
    model_->setRows(std::move(rows.rows));
    folderRows_.reset();
    // This has to follow setRows and precede the two updates: updatePreview indexes the new rows
    // with the selection's row numbers, which would be stale otherwise.
    const std::optional<int> rename = selection_->placeOnRows(select, cursorOnly);
    updateStatus();
    updatePreview();
    // Only the new item itself may be renamed: when the filter hides it, the
    // cursor rests on some other item, which must not be renamed instead.
    if (rename) {
        // Renaming waits for the event loop so that the caller finishes first; the weak pointer
        // covers a pane destroyed meanwhile.
        QPointer<FilePane> weak(this);
        QTimer::singleShot(0, this, [weak] {
            if (weak)
                weak->beginRename();
        });
    }
}

void FilePane::refilterKeeping()
{
    // Taken before refilter, which replaces the rows the selection refers to.
    const PaneSelection::Kept kept = selection_->kept();
    refilter(kept.names, kept.cursorOnly);
}

void FilePane::setSort(const QString& key, bool ascending)
{
    listing_->setSort(key, ascending);
    table_->horizontalHeader()->setSortIndicator(PaneModel::column(key),
                                                ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void FilePane::onSortIndicatorChanged(int column, Qt::SortOrder order)
{
    const QString key = PaneModel::identifier(column);
    // A column without an identifier cannot be sorted by, so the current order stays.
    if (key.isEmpty())
        return;
    listing_->setSort(key, order == Qt::AscendingOrder);
    refilterKeeping();
}

FileItems FilePane::selectedItems() const { return selection_->selectedItems(); }

std::vector<std::string> FilePane::selectedPaths() const { return selection_->selectedPaths(); }

void FilePane::invertSelection() { selection_->invert(); }

void FilePane::moveCursor(int row) { selection_->moveCursor(row); }

void FilePane::filterChanged(const QString& text)
{
    listing_->setFilter(text);
    refilterKeeping();
}
