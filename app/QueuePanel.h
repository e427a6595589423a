#pragma once

#include "core/Timestamp.h"
#include "transfer/TransferJob.h"

#include <QWidget>
#include <functional>
#include <string>

class QLabel;
class QPushButton;
class QTableView;
class QueueModel;
class TransferQueue;

// The transfer queue under the panes: one row per job with its operation and
// state, sources, destination, progress and details (speed, remaining time and
// current file, or size and duration once finished). The header pauses the
// whole queue and cancels, retries or reorders the selected job.
class QueuePanel : public QWidget {
    Q_OBJECT
public:
    explicit QueuePanel(TransferQueue& queue, QWidget* parent = nullptr);

    // Samples the speeds, takes a new copy of the job list and redisplays.
    void refresh();

    std::function<void()> onClose;
    std::function<void(const std::string&)> onOpenFolder;
    // The time source of the speed samples (tests drive it).
    std::function<Timestamp()> clock = [] { return Timestamp::now(); };

    // Header actions; each acts on the selected job and does nothing without
    // one, except Cancel, which acts on the running job while no row is selected.
    void togglePause();
    void cancelSel();
    void retrySel();
    void upSel();
    void downSel();
    void clearDone();
    void closeClicked();
    void doubleClicked();

    // What the panel shows, for the controller and tests.
    QueueModel* model() const { return model_; }
    QTableView* table() const { return table_; }
    TransferJobPtr selectedJob() const;
    // What Cancel acts on: the selected job, else the running one.
    TransferJobPtr cancelTarget() const;
    void selectRow(int row);
    QString pauseTitle() const;
    QPushButton* pauseButton() const { return pauseButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QPushButton* retryButton() const { return retryButton_; }
    bool emptyTextShown() const;
    QString emptyText() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPushButton* headerButton(const QString& title, const QString& tip, void (QueuePanel::*action)());
    int selectedRow() const;
    void placeEmptyLabel();
    // Brings the newest job's row into view (again after the panel changed size).
    void showNewest();
    // Pause while there is something to pause or resume; Cancel and Retry while
    // the selected row is a job they apply to.
    void updateButtons();

    TransferQueue& queue_;
    QueueModel* model_ = nullptr;
    QTableView* table_ = nullptr;
    QPushButton* pauseButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* retryButton_ = nullptr;
    QLabel* emptyLabel_ = nullptr;
    TransferJobPtr newest_; // the last job that arrived, kept in view until the user scrolls
};
