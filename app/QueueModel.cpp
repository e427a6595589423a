/*
 * Serves the transfer jobs to a table view. setJobs stores the list, and data() works out each
 * answer from the job when asked, by way of text, percent, troubled and errorsText. Counters and
 * states are atomics read one at a time in relaxed order, so a row may mix values from slightly
 * different moments. A job does not announce its changes to the model: the view learns of them
 * when setJobs is called again.
 */
#include "app/QueueModel.h"

#include "app/QueueTexts.h"
#include "core/Lang.h"
#include "core/PathText.h"
#include "core/VisibleText.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>
#include <QTextDocument>

QueueModel::QueueModel(QObject* parent) : QAbstractTableModel(parent) {}

void QueueModel::setJobs(std::vector<TransferJobPtr> jobs)
{
    // The lists hold pointers, so this compares which jobs they are and in what order; a job whose
    // state or counters changed still counts as the same.
    if (jobs == jobs_) {
        // An empty list has no last row to name in the signal.
        if (!jobs_.empty())
            emit dataChanged(index(0, 0), index(int(jobs_.size()) - 1, columnCount_ - 1));
        return;
    }
    // The reset makes the view drop its selection, which QueuePanel::refresh puts back. The list
    // may change only between the begin and end calls.
    beginResetModel();
    jobs_ = std::move(jobs);
    endResetModel();
}

int QueueModel::rowCount(const QModelIndex& parent) const
{
    // A table's cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(jobs_.size());
}

int QueueModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

QString QueueModel::columnId(int column)
{
    // The ids stand in the order of the Column enum, which indexes this array; a new column needs
    // an entry at the same position.
    static const char* ids[] = {"op", "src", "dst", "prog", "info"};
    return column >= 0 && column < columnCount_ ? QString::fromLatin1(ids[column]) : QString();
}

QVariant QueueModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case op: return Lang::text("Operation", "Opération");
    case src: return Lang::text("Source", "Source");
    case dst: return Lang::text("Destination", "Destination");
    case prog: return Lang::text("Progress", "Progression");
    case info: return Lang::text("Details", "Détails");
    default: return {};
    }
}

int QueueModel::percent(int row) const
{
    // The row must be in range: text() and data() check it before they call this.
    const TransferJob& job = *jobs_[size_t(row)];
    return QueueTexts::percent(job.totalBytes.load(std::memory_order_relaxed), job.doneBytes.load(std::memory_order_relaxed),
                               job.isFinished(), troubled(row));
}

bool QueueModel::troubled(int row) const
{
    if (row < 0 || row >= int(jobs_.size()))
        return false;
    const JobState state = jobs_[size_t(row)]->state.load(std::memory_order_relaxed);
    // A job still running is not troubled, even if it has already collected error lines.
    return state == JobState::doneWithErrors || state == JobState::failed;
}

QColor QueueModel::troubleColour()
{
    // A darker red on light rows, a lighter one on dark rows.
    const bool dark = QGuiApplication::palette().color(QPalette::Base).lightness() < 128;
    // Lightness runs from 0 to 255, so a base colour in the lower half counts as dark.
    return dark ? QColor(0xff, 0x6b, 0x6b) : QColor(0xc6, 0x28, 0x28);
}

QString QueueModel::text(int row, int column) const
{
    if (row < 0 || row >= int(jobs_.size()))
        return {};
    const TransferJob& job = *jobs_[size_t(row)];
    switch (column) {
    case op:
        // A job that ended with errors shows their count in place of the usual state text.
        if (job.state.load(std::memory_order_relaxed) == JobState::doneWithErrors)
            return QueueTexts::operation(job.kind == JobKind::move, QueueTexts::errorsState(job.errorCount()));
        return QueueTexts::operation(job.kind == JobKind::move, job.stateText(paused_));
    case src:
        return job.sourceText();
    case dst:
        return pathText(job.destDir);
    case prog:
        return QString::number(percent(row)) + QStringLiteral(" %");
    case info: {
        const JobState state = job.state.load(std::memory_order_relaxed);
        // The state is read once and sorted into three phases: running, finished for whatever
        // isFinishedState accepts, and pending for the rest.
        const QueueTexts::Phase phase = state == JobState::running ? QueueTexts::Phase::running
                                        : isFinishedState(state)   ? QueueTexts::Phase::finished
                                                                   : QueueTexts::Phase::pending;
        const QString text = QueueTexts::info(phase, job.speed, job.totalBytes.load(std::memory_order_relaxed),
                                              job.doneBytes.load(std::memory_order_relaxed), job.current(),
                                              job.started.load(), job.finished.load());
        // The first error is put into the details only once the job has ended in trouble; until
        // then the ordinary text is shown.
        if (phase != QueueTexts::Phase::finished || !troubled(row))
            return text;
        const QStringList errors = job.errors();
        // A troubled job may have no error line, in which case an empty string is passed.
        return QueueTexts::troubledInfo(errors.isEmpty() ? QString() : errors.front(), text);
    }
    default:
        return {};
    }
}

QString QueueModel::errorsText(int row) const
{
    if (row < 0 || row >= int(jobs_.size()))
        return {};
    QStringList lines = jobs_[size_t(row)]->errors();
    // Each line is made visible before the join, so the line feeds added by the join remain real
    // line breaks.
    for (QString& line : lines)
        line = VisibleText::of(line);
    return lines.join(QLatin1Char('\n'));
}

QVariant QueueModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(jobs_.size()))
        return {};
    switch (role) {
    case Qt::DisplayRole:
        // Rows name files and folders: one line each, controls made visible.
        return VisibleText::of(text(index.row(), index.column()));
    case percentRole:
        // The other columns return an invalid value for this role, whereas troubleRole answers for
        // the whole row.
        return index.column() == prog ? QVariant(percent(index.row())) : QVariant();
    case troubleRole:
        return troubled(index.row());
    case Qt::ForegroundRole:
        // The progress column is left out because ProgressCell colours its own bar from
        // troubleRole.
        if ((index.column() == op || index.column() == info) && troubled(index.row()))
            return troubleColour();
        return {};
    case Qt::ToolTipRole: {
        if (index.column() != info)
            return {};
        // With no errors the value is invalid, so the view shows no tooltip.
        const QString errors = errorsText(index.row());
        // Error lines hold file names: never let them be read as markup.
        return errors.isEmpty() ? QVariant() : QVariant(Qt::convertFromPlainText(errors, Qt::WhiteSpaceNormal));
    }
    default:
        return {};
    }
}
