#include "pane/TypeSelect.h"

#include "pane/FilePane.h"
#include "pane/PaneModel.h"
#include "pane/PaneTable.h"

#include <QApplication>
#include <QItemSelectionModel>

bool TypeSelect::type(FilePane& pane, const QString& text)
{
    if (text.isEmpty() || !text.at(0).isPrint())
        return false;
    const bool fresh = !last_.isValid() || last_.elapsed() > QApplication::keyboardInputInterval();
    last_.start();
    if (fresh)
        prefix_.clear();
    // The same letter again steps to the next match instead of growing the prefix.
    const bool repeat = prefix_.size() == 1 && text.size() == 1 && prefix_.compare(text, Qt::CaseInsensitive) == 0;
    if (!repeat)
        prefix_ += text;
    const FileItems& rows = pane.shown();
    const int n = int(rows.size());
    if (n == 0)
        return true;
    const int cursor = std::max(0, pane.table->cursorRow());
    const int start = repeat ? cursor + 1 : cursor;
    for (int i = 0; i < n; ++i) {
        const int r = (start + i) % n;
        if (rows[size_t(r)]->displayName().startsWith(prefix_, Qt::CaseInsensitive)) {
            const QModelIndex index = pane.model->index(r, 0);
            pane.table->selectionModel()->select(
                index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            pane.table->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
            pane.table->scrollTo(index);
            break;
        }
    }
    return true;
}
