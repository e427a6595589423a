#pragma once

#include <QPointer>
#include <QTableView>
#include <memory>

class ColumnMinimums;
class FilePane;
class PaneOptions;
class PaneSelection;
class QTimer;

// The pane's list. Qt ties its current index to the selection; the pane keeps
// its own keyboard cursor instead (PaneSelection), drawn here as an outline,
// so that the cursor can rest on a row that is not selected.
class PaneTable : public QTableView {
    Q_OBJECT
public:
    explicit PaneTable(QWidget* parent = nullptr);
    ~PaneTable() override;

    // The switches of the pane the table belongs to (whole rows or names only
    // select); until set, a set of its own with the defaults.
    void setOptions(std::shared_ptr<const PaneOptions> options);
    const PaneOptions& options() const { return *options_; }

    QPointer<FilePane> pane;

    // The cursor whose outline is drawn; the table redraws when it moves.
    void setCursor(PaneSelection* cursor);
    // The cursor row, -1 for none.
    int cursorRow() const;
    // Moves the cursor alone (the selection is left as it is).
    void setCursorRow(int row);

    // Column widths, order and visibility are kept in the settings under this
    // name ("TarveloPane" + side), as the header's state in base64. Setting a
    // name restores what was saved under it.
    void setAutosaveName(const QString& name);
    const QString& autosaveName() const { return autosaveName_; }
    // Stores the layout now (waits for the write).
    void saveColumns();

    // True while a cell editor (the in-place rename) is open.
    bool isEditing() const { return state() == QAbstractItemView::EditingState; }

    // The rows whose cells intersect the visible area (first, last); (-1, -1) for none.
    std::pair<int, int> visibleRows() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Rows are dragged by the pane's own drag (never Qt's, which removes moved rows).
    void startDrag(Qt::DropActions supportedActions) override;

private:
    void restoreColumns();
    void scheduleSave();
    // Stores the layout; in the background unless `now`, and then only when it changed.
    void storeColumns(bool now);

    QPointer<PaneSelection> cursor_;
    QString autosaveName_;
    std::shared_ptr<const PaneOptions> options_;
    QString written_; // the layout last stored or restored under autosaveName_
    QTimer* saveTimer_ = nullptr;
    bool restoring_ = false;
    ColumnMinimums* minimums_ = nullptr;
};
