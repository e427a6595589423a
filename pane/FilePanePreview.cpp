// FilePane: the preview beside the list.
#include "core/Settings.h"
#include "pane/FilePane.h"
#include "pane/PaneSelection.h"
#include "pane/PaneTable.h"
#include "pane/PreviewView.h"

#include <QPointer>
#include <QSplitter>
#include <QTimer>
#include <algorithm>

// Puts the preview into the split beside the list or takes it out, and feeds it the current item.
// Being in the split is itself the shown state, with no separate flag, so updatePreview does
// nothing while the preview is out. Showing inserts the widget, then leaves the divider to a later
// event loop pass.
bool FilePane::previewShown() const { return split_->indexOf(preview_) >= 0; }

void FilePane::showPreview(bool show)
{
    if (previewShown() == show)
        return;
    Settings::set(side_ + QStringLiteral("Preview"), show);
    if (!show) {
        preview_->setItem(nullptr);
        preview_->hide();
        // Out of the split: the list takes the whole width again.
        preview_->setParent(this);
        preview_->hide();
        return;
    }
    split_->addWidget(preview_);
    // The list takes up the split's size changes; the preview keeps its width.
    split_->setStretchFactor(0, 1);
    split_->setStretchFactor(1, 0);
    preview_->show();
    QPointer<FilePane> weak(this);
    QTimer::singleShot(0, this, [weak] {
        if (!weak || !weak->previewShown())
            return;
        weak->placePreviewDivider();
    });
    updatePreview();
}

// The list gets 60% but at least 200: a width of 1000 gives 600, and 300 gives 200 instead of 180.
int FilePane::previewDivider(int splitWidth) { return std::max(int(splitWidth * 0.6), 200); }

void FilePane::placePreviewDivider()
{
    const int width = split_->width();
    const int first = previewDivider(width);
    split_->setSizes({first, std::max(0, width - first - split_->handleWidth())});
}

void FilePane::updatePreview()
{
    if (!previewShown())
        return;
    const std::vector<int> rows = selection_->selectedRows();
    // The first selected row wins; the cursor's item counts only when nothing is selected.
    const FileItemPtr item = rows.empty() ? selection_->cursorItem() : shown()[size_t(rows.front())];
    preview_->setItem(item, inArchive());
}
