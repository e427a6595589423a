#pragma once

#include "transfer/TransferJob.h"

#include <QAbstractTableModel>
#include <QColor>
#include <vector>

// The rows of the queue panel: a snapshot of the queue's job list taken at the
// last refresh. The job objects keep changing (state, counters), so every cell
// is computed from the job when it is drawn.
class QueueModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { op, src, dst, prog, info, columnCount_ };
    // The progress column's percentage (int) for the progress cell.
    static constexpr int percentRole = Qt::UserRole + 1;
    // Whether the row's job ended with errors or failed (bool), for the progress cell.
    static constexpr int troubleRole = Qt::UserRole + 2;

    explicit QueueModel(QObject* parent = nullptr);

    // Replaces the snapshot; a list of the same jobs in the same order only
    // redraws, so the view keeps its selection and scroll position.
    void setJobs(std::vector<TransferJobPtr> jobs);
    const std::vector<TransferJobPtr>& jobs() const { return jobs_; }
    // Read by the operation column's state text.
    void setPaused(bool paused) { paused_ = paused; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The plain texts behind the cells, for the view and for tests.
    QString text(int row, int column) const;
    int percent(int row) const;
    // The job ended with errors or failed: its row says so in its own colour.
    bool troubled(int row) const;
    // The colour of a troubled row's texts and bar, readable on the current palette.
    static QColor troubleColour();
    // The job's error lines joined with line feeds; empty when it has none.
    QString errorsText(int row) const;

    static QString columnId(int column);

private:
    std::vector<TransferJobPtr> jobs_;
    bool paused_ = false;
};
