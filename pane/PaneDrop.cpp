#include "pane/PaneDrop.h"

#include "core/Sys.h"
#include "pane/FilePane.h"
#include "pane/PaneClipboard.h"
#include "pane/PaneHost.h"
#include "pane/PaneTable.h"
#include "pane/PaneWork.h"
#include "transfer/TransferQueue.h"

#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QWidget>

namespace {

// The drop target's outline: one row, or the whole list.
class DropMark : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QPen pen(palette().color(QPalette::Highlight));
        pen.setWidth(2);
        painter.setPen(pen);
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }
};

std::vector<std::string> draggedPaths(const QMimeData* data)
{
    if (!data)
        return {};
    return PaneClipboard::readFiles(*data).paths;
}

} // namespace

PaneDrop::PaneDrop(FilePane& pane) : QObject(&pane), pane_(pane)
{
    pane.table->setDragEnabled(true);
    pane.table->setAcceptDrops(true);
    pane.table->viewport()->setAcceptDrops(true);
}

void PaneDrop::startDrag()
{
    if (pane_.inArchive())
        return;
    const std::vector<std::string> paths = pane_.selectedPaths();
    if (paths.empty())
        return;
    auto* drag = new QDrag(pane_.table);
    drag->setMimeData(PaneClipboard::filesData(paths, std::nullopt));
    // Copy only: a program that receives the drop must never move the files away.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

JobKind PaneDrop::kindFor(bool copyForced, std::optional<uint64_t> source, std::optional<uint64_t> target)
{
    if (copyForced || !source || !target)
        return JobKind::copy;
    return *source == *target ? JobKind::move : JobKind::copy;
}

bool PaneDrop::copyForced(const QDropEvent& event) const
{
    // Our own lists offer moves; another program's drag only when it says so.
    const bool offersMove = qobject_cast<PaneTable*>(event.source()) || (event.possibleActions() & Qt::MoveAction);
    return (event.modifiers() & Qt::AltModifier) || !offersMove || paths_.empty();
}

std::string PaneDrop::targetAt(const QPoint& at, int* row) const
{
    const int r = pane_.table->rowAt(at.y());
    if (r >= 0 && r < int(pane_.shown().size()) && pane_.shown()[size_t(r)]->isDir) {
        *row = r;
        return pane_.shown()[size_t(r)]->path;
    }
    *row = -1;
    return pane_.currentPath;
}

void PaneDrop::learnDevice(const std::string& path)
{
    if (devices_.count(path))
        return;
    devices_[path] = std::nullopt;
    PaneWork::run(
        this,
        [path] {
            const std::optional<Sys::Stat> st = Sys::stat(path);
            return st ? std::optional<uint64_t>(st->dev) : std::nullopt;
        },
        [this, path](const std::optional<uint64_t>& dev) { devices_[path] = dev; });
}

std::optional<uint64_t> PaneDrop::deviceOf(const std::string& path) const
{
    auto it = devices_.find(path);
    return it == devices_.end() ? std::nullopt : it->second;
}

void PaneDrop::highlight(int row)
{
    if (row < -1) {
        delete mark_;
        return;
    }
    if (!mark_) {
        mark_ = new DropMark(pane_.table->viewport());
        mark_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    const QRect area = pane_.table->viewport()->rect();
    mark_->setGeometry(row < 0 ? area
                               : QRect(0, pane_.table->rowViewportPosition(row), area.width(),
                                       pane_.table->rowHeight(row)));
    mark_->show();
    mark_->raise();
}

bool PaneDrop::dropEvent(QEvent* event)
{
    if (event->type() == QEvent::DragLeave) {
        highlight(-2);
        return true;
    }
    auto* drop = static_cast<QDropEvent*>(event);
    if (event->type() == QEvent::DragEnter) {
        paths_ = draggedPaths(drop->mimeData());
        devices_.clear();
        if (!paths_.empty()) {
            learnDevice(paths_.front());
            learnDevice(pane_.currentPath);
        }
    }
    if (paths_.empty() || pane_.inArchive()) {
        drop->ignore();
        highlight(-2);
        return true;
    }
    int row = -1;
    const QPoint at = drop->position().toPoint();
    const std::string target = targetAt(at, &row);
    learnDevice(target);
    const JobKind kind = kindFor(copyForced(*drop), deviceOf(paths_.front()), deviceOf(target));

    if (event->type() == QEvent::Drop) {
        highlight(-2);
        const std::vector<std::string> paths = paths_;
        paths_.clear();
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        if (PaneHost* host = pane_.host())
            if (TransferQueue* queue = host->transferQueue())
                queue->enqueue(kind, paths, target);
        if (onDropped)
            onDropped(kind, paths, target);
        return true;
    }
    if (kind == JobKind::move) {
        // A move of items that are all already in the destination does nothing.
        bool anyElsewhere = false;
        for (const std::string& p : paths_)
            anyElsewhere = anyElsewhere || (p != target && Sys::parent(p) != target);
        if (!anyElsewhere) {
            drop->ignore();
            highlight(-2);
            return true;
        }
    }
    drop->setDropAction(kind == JobKind::move ? Qt::MoveAction : Qt::CopyAction);
    drop->accept();
    highlight(row);
    return true;
}
