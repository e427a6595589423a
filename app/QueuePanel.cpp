/*
 * Shows the transfer queue as a table under a row of buttons and turns clicks into calls on
 * TransferQueue. refresh() is the centre: it samples speeds, hands the job list to QueueModel,
 * restores the selection and sets the buttons. The handlers that change the queue call it right
 * afterwards; the constructor does not, so a new panel stays empty until the first call. A
 * selected row is turned into a job through the model's list, and newest_ remembers the job to
 * keep in view until the user scrolls.
 */
#include "app/QueuePanel.h"

#include "app/ProgressCell.h"
#include "app/QueueModel.h"
#include "app/QueueTexts.h"
#include "core/CommandTable.h"
#include "core/Lang.h"
#include "pane/TextCell.h"
#include "transfer/TransferQueue.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <algorithm>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

QueuePanel::QueuePanel(TransferQueue& queue, QWidget* parent) : QWidget(parent), queue_(queue)
{
    model_ = new QueueModel(this);
    table_ = new QTableView(this);
    emptyLabel_ = new QLabel(Lang::text("No transfers — %1 copies, %2 moves to the other pane",
                                        "Aucun transfert — %1 copie, %2 déplace vers l'autre panneau")
                                 .arg(CommandTable::listKeyText("copyToOther"), CommandTable::listKeyText("moveToOther")),
                             this);

    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setSpacing(4);
    row->setContentsMargins(8, 4, 8, 4);
    auto* title = new QLabel(Lang::text("Transfer queue", "File de transferts"), header);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPixelSize(12);
    title->setFont(bold);
    row->addWidget(title);
    row->addStretch(1);
    // Only the starting text: refresh() replaces it with pauseTitle(), which reads "Resume" while
    // the queue is paused.
    pauseButton_ = headerButton(QStringLiteral("Pause"), QString(), &QueuePanel::togglePause);
    row->addWidget(pauseButton_);
    cancelButton_ = headerButton(Lang::text("Cancel", "Annuler"),
                                 Lang::text("Cancel the selected task", "Annuler la tâche sélectionnée"), &QueuePanel::cancelSel);
    row->addWidget(cancelButton_);
    retryButton_ = headerButton(Lang::text("Retry", "Relancer"),
                                Lang::text("Retry the finished task", "Relancer la tâche terminée"), &QueuePanel::retrySel);
    row->addWidget(retryButton_);
    row->addWidget(headerButton(QStringLiteral("↑"), Lang::text("Move up", "Monter"), &QueuePanel::upSel));
    row->addWidget(headerButton(QStringLiteral("↓"), Lang::text("Move down", "Descendre"), &QueuePanel::downSel));
    row->addWidget(headerButton(Lang::text("Clear finished", "Effacer les terminées"), QString(), &QueuePanel::clearDone));
    row->addWidget(headerButton(Lang::text("Close", "Fermer"), QString(), &QueuePanel::closeClicked));

    table_->setModel(model_);
    // selectedRow() relies on this, as it takes the first selected row for the only one.
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setAlternatingRowColors(true);
    table_->setShowGrid(false);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(20);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    table_->horizontalHeader()->setMinimumSectionSize(40);
    table_->horizontalHeader()->setHighlightSections(false);
    // One width per column, in the order of the Column enum. The last is only a starting value,
    // since the last section stretches to fill the table.
    const int widths[] = {130, 280, 220, 140, 220};
    for (int c = 0; c < QueueModel::columnCount_; ++c) {
        table_->setColumnWidth(c, widths[c]);
        if (c == QueueModel::prog)
            table_->setItemDelegateForColumn(c, new ProgressCell(table_));
        else
            table_->setItemDelegateForColumn(c, new TextCell(QueueModel::columnId(c), Qt::AlignLeft | Qt::AlignVCenter, table_));
    }
    table_->horizontalHeader()->setStretchLastSection(true);
    connect(table_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            doubleClicked();
    });

    // setModel installs the selection model, so this connection has to come after it. A later
    // setModel would leave the buttons tied to the old one.
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &QueuePanel::updateButtons);
    // Once the user scrolls, the list stays where the user put it.
    connect(table_->verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] { newest_.reset(); });

    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(header);
    outer->addWidget(table_, 1);

    emptyLabel_->setTextFormat(Qt::PlainText);
    emptyLabel_->setForegroundRole(QPalette::PlaceholderText);
    // The label is in no layout and floats over the table, so it must let clicks through to the
    // table beneath.
    emptyLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    emptyLabel_->adjustSize();
    emptyLabel_->raise();
    placeEmptyLabel();
    updateButtons();
}

QPushButton* QueuePanel::headerButton(const QString& title, const QString& tip, void (QueuePanel::*action)())
{
    // The panel is the parent only at first: adding the button to the header's layout moves it
    // under the header.
    auto* button = new QPushButton(title, this);
    button->setToolTip(tip);
    // A click on a button leaves the keyboard focus where it was, for instance in the table.
    button->setFocusPolicy(Qt::NoFocus);
    QFont small = button->font();
    small.setPixelSize(11);
    button->setFont(small);
    connect(button, &QPushButton::clicked, this, action);
    return button;
}

void QueuePanel::refresh()
{
    // One reading of the clock serves the whole round, so the speeds of all running jobs are
    // measured up to the same moment.
    const Timestamp now = clock();
    std::vector<TransferJobPtr> jobs = queue_.jobs();
    for (const TransferJobPtr& job : jobs)
        if (job->state.load(std::memory_order_relaxed) == JobState::running)
            QueueTexts::sampleSpeed({job->speed, job->lastBytes, job->lastTick},
                                    job->doneBytes.load(std::memory_order_relaxed), now);

    // Both are read before setJobs, because its reset clears the selection and replaces the list
    // they are looked up in.
    const int oldRow = selectedRow();
    const TransferJobPtr selected = selectedJob();
    // setPaused redraws nothing by itself; the setJobs call below makes the view ask for the state
    // texts again.
    model_->setPaused(queue_.isPaused());
    const bool sameRows = jobs == model_->jobs();
    // A job not shown before, the newest first: the list scrolls to it.
    int added = -1;
    // Searches from the end and stops at the first job the model does not hold yet. If the model
    // has A, B and the queue A, B, C, D, added becomes 3, the row of D. A mere change of order
    // leaves it at -1.
    if (!sameRows)
        for (int i = int(jobs.size()) - 1; i >= 0 && added < 0; --i)
            if (std::find(model_->jobs().begin(), model_->jobs().end(), jobs[size_t(i)]) == model_->jobs().end())
                added = i;
    model_->setJobs(std::move(jobs));
    emptyLabel_->setVisible(model_->jobs().empty());
    if (!sameRows && selected) {
        const auto& rows = model_->jobs();
        // The selection follows the job: if B in A, B, C moves up, row 0 is selected. If B is
        // gone, row 1 stays selected and now means C. If the removed job was in the last row,
        // nothing is selected.
        const auto it = std::find(rows.begin(), rows.end(), selected);
        if (it != rows.end())
            selectRow(int(it - rows.begin()));
        else if (oldRow >= 0 && oldRow < int(rows.size()))
            selectRow(oldRow); // the selected job is gone: the row index stays selected
    }
    if (added >= 0) {
        // Kept as a job and not as a row, so showNewest() still finds it after the order changes.
        newest_ = model_->jobs()[size_t(added)];
        showNewest();
    }
    pauseButton_->setText(pauseTitle());
    // A job can finish without any change of selection, so the selectionChanged connection alone
    // would leave the buttons out of date.
    updateButtons();
}

void QueuePanel::showNewest()
{
    const auto& rows = model_->jobs();
    const auto it = std::find(rows.begin(), rows.end(), newest_);
    // newest_ is empty until a job arrives and again after the user scrolls; a job that has left
    // the list is not found.
    if (!newest_ || it == rows.end())
        return;
    // The view lays out new rows later; its scroll range must know them now.
    table_->doItemsLayout();
    // scrollTo moves the scroll bar without emitting actionTriggered, so this does not reset
    // newest_ as a user's scroll does.
    table_->scrollTo(model_->index(int(it - rows.begin()), 0));
}

TransferJobPtr QueuePanel::cancelTarget() const
{
    // A selected job is returned even when it is finished. Cancel is then disabled and does not
    // fall back to a running job that the user did not pick.
    if (const TransferJobPtr job = selectedJob())
        return job;
    for (const TransferJobPtr& job : model_->jobs())
        if (job->state.load(std::memory_order_relaxed) == JobState::running)
            return job;
    return nullptr;
}

void QueuePanel::updateButtons()
{
    const TransferJobPtr job = selectedJob();
    const bool finished = job && job->isFinished();
    const TransferJobPtr target = cancelTarget();
    cancelButton_->setEnabled(target && !target->isFinished());
    retryButton_->setEnabled(finished);
    const auto& rows = model_->jobs();
    const bool unfinished =
        std::any_of(rows.begin(), rows.end(), [](const TransferJobPtr& j) { return !j->isFinished(); });
    // While the queue is paused the button stays enabled even with no unfinished job, otherwise
    // the queue could not be resumed from here.
    pauseButton_->setEnabled(unfinished || queue_.isPaused());
}

QString QueuePanel::pauseTitle() const
{
    return queue_.isPaused() ? Lang::text("Resume", "Reprendre") : QStringLiteral("Pause");
}

int QueuePanel::selectedRow() const
{
    const QModelIndexList rows = table_->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return -1;
    const int row = rows.first().row();
    // A row beyond the model's list counts as no selection, so selectedJob() does not index past
    // the end.
    return row < int(model_->jobs().size()) ? row : -1;
}

TransferJobPtr QueuePanel::selectedJob() const
{
    const int row = selectedRow();
    return row < 0 ? nullptr : model_->jobs()[size_t(row)];
}

void QueuePanel::selectRow(int row)
{
    if (row < 0 || row >= model_->rowCount())
        return;
    // Changing the selection emits selectionChanged, which runs updateButtons(). The table's
    // current index is not moved.
    table_->selectionModel()->select(model_->index(row, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

bool QueuePanel::emptyTextShown() const
{
    // isHidden() reports the label's own flag. isVisible() would also be false whenever the panel
    // itself is not on screen.
    return !emptyLabel_->isHidden();
}

QString QueuePanel::emptyText() const
{
    return emptyLabel_->text();
}

void QueuePanel::togglePause()
{
    queue_.setPaused(!queue_.isPaused());
    refresh();
}

void QueuePanel::cancelSel()
{
    // The target is worked out again at the click, since the running job may have changed since
    // the button was enabled.
    if (const TransferJobPtr job = cancelTarget()) {
        queue_.cancel(job);
        refresh();
    }
}

void QueuePanel::retrySel()
{
    if (const TransferJobPtr job = selectedJob()) {
        // There is no check here that the job is finished; the button is enabled only for a
        // finished one at the last updateButtons().
        queue_.retry(job);
        refresh();
    }
}

void QueuePanel::upSel()
{
    if (const TransferJobPtr job = selectedJob()) {
        // The offset -1 is towards the top. refresh() then selects the job at its new row, so
        // repeated clicks keep moving the same job.
        queue_.moveJob(job, -1);
        refresh();
    }
}

void QueuePanel::downSel()
{
    if (const TransferJobPtr job = selectedJob()) {
        queue_.moveJob(job, +1);
        refresh();
    }
}

void QueuePanel::clearDone()
{
    // If the selected job is among those removed, refresh() selects the job that now stands at its
    // row, if there is one.
    queue_.clearFinished();
    refresh();
}

void QueuePanel::closeClicked()
{
    // The callback is optional; without it the button does nothing.
    if (onClose)
        onClose();
}

void QueuePanel::doubleClicked()
{
    // The first press of the double click has already selected the row, so the selected job is the
    // one under the pointer.
    const TransferJobPtr job = selectedJob();
    if (job && onOpenFolder)
        onOpenFolder(job->destDir);
}

void QueuePanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeEmptyLabel();
    // A panel just shown gets its height after the job arrived.
    showNewest();
}

void QueuePanel::placeEmptyLabel()
{
    // Centred on the panel, just below the middle of the table area.
    const QRect area = table_->geometry();
    // The size must be brought up to date first because both coordinates depend on it. In a panel
    // 1000 wide, a label 300 wide goes to x = 350. With the table's centre at y = 100 and a label
    // 16 high, y = 100 + 8 - 8 = 100.
    emptyLabel_->adjustSize();
    emptyLabel_->move((width() - emptyLabel_->width()) / 2, area.center().y() + 8 - emptyLabel_->height() / 2);
}
