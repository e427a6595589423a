#include "pane/PaneDrop.h"

#include "core/Sys.h"
#include "pane/FilePane.h"
#include "pane/PaneClipboard.h"
#include "pane/PaneHost.h"
#include "pane/PaneTable.h"
#include "platform/Background.h"
#include "platform/DropCursors.h"
#include "transfer/TransferQueue.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QGuiApplication>
#include <QKeyEvent>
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

// The drag this program started, whose pointer image the lists set.
QPointer<QDrag>& ownDrag()
{
    static QPointer<QDrag> drag;
    return drag;
}

std::vector<std::string> draggedPaths(const QMimeData* data)
{
    if (!data)
        return {};
    return PaneClipboard::readFiles(*data).paths;
}

} // namespace

PaneDrop::PaneDrop(FilePane& pane) : QObject(&pane), pane_(pane)
{
    pane.table()->setDragEnabled(true);
    pane.table()->setAcceptDrops(true);
    pane.table()->viewport()->setAcceptDrops(true);
}

void PaneDrop::startDrag()
{
    if (pane_.inArchive())
        return;
    const std::vector<std::string> paths = pane_.selectedPaths();
    if (paths.empty())
        return;
    auto* drag = new QDrag(pane_.table());
    drag->setMimeData(PaneClipboard::filesData(paths, std::nullopt));
    // The pointer shows the drag's image for the action Qt accepts; over our own
    // lists the image follows what a drop there would do (see show).
    drag->setDragCursor(Platform::dropCursor(false), Qt::CopyAction);
    ownDrag() = drag;
    // Copy only: a program that receives the drop must never move the files away.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
    ownDrag() = nullptr;
}

JobKind PaneDrop::kindFor(bool copyForced, std::optional<uint64_t> source, std::optional<uint64_t> target)
{
    if (copyForced || !source || !target)
        return JobKind::copy;
    return *source == *target ? JobKind::move : JobKind::copy;
}

bool PaneDrop::copyForced(Qt::KeyboardModifiers mods) const
{
    // Alt, as always; Ctrl too, the desktop's key for a copying drag, since many
    // window managers take Alt with the mouse for moving windows.
    return (mods & (Qt::AltModifier | Qt::ControlModifier)) || !offersMove_ || paths_.empty();
}

std::string PaneDrop::targetAt(const QPoint& at, int* row) const
{
    const int r = pane_.table()->rowAt(at.y());
    if (r >= 0 && r < int(pane_.shown().size()) && pane_.shown()[size_t(r)]->isDir) {
        *row = r;
        return pane_.shown()[size_t(r)]->path;
    }
    *row = -1;
    return pane_.path();
}

void PaneDrop::learnDevice(const std::string& path)
{
    if (devices_.count(path))
        return;
    devices_[path] = std::nullopt;
    Background::run(
        this,
        [path] {
            const std::optional<Sys::Stat> st = Sys::stat(path);
            return st ? std::optional<uint64_t>(st->dev) : std::nullopt;
        },
        [this, path](const std::optional<uint64_t>& dev) {
            devices_[path] = dev;
            // A pointer that rests over the list shows the rule's answer as soon as it is known.
            if (hovering_)
                decide(QGuiApplication::queryKeyboardModifiers());
        });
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
        mark_ = new DropMark(pane_.table()->viewport());
        mark_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    const QRect area = pane_.table()->viewport()->rect();
    mark_->setGeometry(row < 0 ? area
                               : QRect(0, pane_.table()->rowViewportPosition(row), area.width(),
                                       pane_.table()->rowHeight(row)));
    mark_->show();
    mark_->raise();
}

std::optional<JobKind> PaneDrop::decide(Qt::KeyboardModifiers mods)
{
    int row = -1;
    const std::string target = targetAt(at_, &row);
    learnDevice(target);
    const JobKind kind = kindFor(copyForced(mods), deviceOf(paths_.front()), deviceOf(target));
    if (kind == JobKind::move) {
        // A move of items that are all already in the destination does nothing.
        bool anyElsewhere = false;
        for (const std::string& p : paths_)
            anyElsewhere = anyElsewhere || (p != target && Sys::parent(p) != target);
        if (!anyElsewhere) {
            highlight(-2);
            show(std::nullopt);
            return std::nullopt;
        }
    }
    highlight(row);
    show(kind);
    return kind;
}

void PaneDrop::show(std::optional<JobKind> kind)
{
    shown_ = kind;
    // Our own drag offers copies only (see startDrag), so Qt accepts every drop
    // on a list as a copy: the image it shows for a copy is the one of what
    // the drop will really do.
    const QPixmap pointer = Platform::dropCursor(kind == JobKind::move);
    if (QDrag* drag = ownDrag())
        drag->setDragCursor(pointer, Qt::CopyAction);
    // The drag shows its image as the application's override pointer; a change
    // of modifiers without a move of the mouse is shown at once.
    if (QGuiApplication::overrideCursor())
        QGuiApplication::changeOverrideCursor(kind ? QCursor(pointer) : QCursor(Qt::ForbiddenCursor));
}

void PaneDrop::endHover()
{
    hovering_ = false;
    highlight(-2);
    shown_.reset();
    qApp->removeEventFilter(this);
    // Outside our lists a drop can only copy.
    if (QDrag* drag = ownDrag())
        drag->setDragCursor(Platform::dropCursor(false), Qt::CopyAction);
}

bool PaneDrop::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && !paths_.empty() && !pane_.inArchive()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const Qt::KeyboardModifier changed = key == Qt::Key_Alt       ? Qt::AltModifier
                                             : key == Qt::Key_Control ? Qt::ControlModifier
                                                                      : Qt::NoModifier;
        if (changed != Qt::NoModifier) {
            // The event's modifiers may or may not count the key itself yet.
            Qt::KeyboardModifiers mods = static_cast<QKeyEvent*>(event)->modifiers();
            mods.setFlag(changed, type == QEvent::KeyPress);
            decide(mods);
        }
    }
    return QObject::eventFilter(watched, event);
}

bool PaneDrop::dropEvent(QEvent* event)
{
    if (event->type() == QEvent::DragLeave) {
        endHover();
        return true;
    }
    auto* drop = static_cast<QDropEvent*>(event);
    if (event->type() == QEvent::DragEnter) {
        paths_ = draggedPaths(drop->mimeData());
        devices_.clear();
        // Our own lists offer moves; another program's drag only when it says so.
        offersMove_ = qobject_cast<PaneTable*>(drop->source()) || (drop->possibleActions() & Qt::MoveAction);
        if (!paths_.empty()) {
            learnDevice(paths_.front());
            learnDevice(pane_.path());
            // Installed now, inside the drag, so it sees the keys before the drag eats them.
            qApp->installEventFilter(this);
            hovering_ = true;
        }
    }
    if (paths_.empty() || pane_.inArchive()) {
        drop->ignore();
        highlight(-2);
        shown_.reset();
        return true;
    }
    at_ = drop->position().toPoint();

    if (event->type() == QEvent::Drop) {
        int row = -1;
        const std::string target = targetAt(at_, &row);
        const JobKind kind = kindFor(copyForced(drop->modifiers()), deviceOf(paths_.front()), deviceOf(target));
        endHover();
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
    const std::optional<JobKind> kind = decide(drop->modifiers());
    if (!kind) {
        drop->ignore();
        return true;
    }
    drop->setDropAction(*kind == JobKind::move ? Qt::MoveAction : Qt::CopyAction);
    drop->accept();
    return true;
}
