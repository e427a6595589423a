#pragma once

#include "core/FileItem.h"

#include <QAbstractTableModel>
#include <QFont>
#include <QStringList>
#include <functional>

// The rows of a pane's table: one row per shown item, one column per field.
// Column numbers are fixed; the header may show them in another order.
class PaneModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Name, Size, Date, Kind, Media, Checksum, ColumnCount };
    // The pixel size of the name column's icon.
    static constexpr int IconSizeRole = Qt::UserRole + 1;

    explicit PaneModel(QObject* parent = nullptr);

    // "name", "size", "date", "kind", "media", "checksum".
    static QString identifier(int column);
    static int column(const QString& identifier); // -1 when unknown

    void setRows(FileItems rows);
    const FileItems& rows() const { return rows_; }
    void setFontSize(int points);
    int fontSize() const { return fontSize_; }
    void setChecksumTitle(const QString& title);

    // Runs on the main thread when a media description asked for by a cell has
    // been read; the pane redraws its media column.
    std::function<void()> onMediaRead;

    // The cells' texts, also read by tests.
    QString text(int row, int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Names can be edited in place; the table opens an editor only when the
    // pane asks (no edit triggers), for the in-place rename.
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    // The callback handed to a media read: every repaint while a file is read
    // adds one, so their calls are folded into one onMediaRead per turn of the
    // event loop.
    std::function<void()> mediaDone() const;
    mutable bool mediaQueued_ = false;

    FileItems rows_;
    int fontSize_ = 13;
    QFont textFont_;
    QFont sumFont_; // monospaced, one size smaller
    QString checksumTitle_;
};
