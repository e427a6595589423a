#include "tools/ToolWindow.h"

#include "core/Settings.h"
#include "core/VisibleText.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace {

std::vector<ToolWindow*>& openList()
{
    static std::vector<ToolWindow*> list;
    return list;
}

} // namespace

ToolWindow::ToolWindow(const QString& autosave, QWidget* content) : QWidget(nullptr, Qt::Window), autosave_(autosave)
{
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);

    // The desktop's key for closing a window, as in the main window (where it closes a tab).
    auto* closeKey = new QAction(this);
    closeKey->setShortcut(QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key_W)));
    closeKey->setShortcutContext(Qt::WindowShortcut);
    connect(closeKey, &QAction::triggered, this, &QWidget::close);
    addAction(closeKey);

    // Moving or resizing writes the geometry once the user lets go.
    saveTimer_.setSingleShot(true);
    saveTimer_.setInterval(400);
    connect(&saveTimer_, &QTimer::timeout, this, &ToolWindow::saveGeometryNow);

    // Quitting with the window open stops its work as closing it would: no
    // background task outlives the application's last event loop by more than a step.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        saveGeometryNow();
        finish();
    });
}

ToolWindow::~ToolWindow()
{
    finish();
    keep_.clear(); // the tool goes before the widgets it points to
}

ToolWindow* ToolWindow::show(const QString& title, QSize size, const QString& autosave, QWidget* content)
{
    auto* window = new ToolWindow(autosave, content);
    window->setWindowTitle(VisibleText::of(title));
    window->restoreOrCentre(size);
    openList().push_back(window);
    window->QWidget::show();
    window->raise();
    window->activateWindow();
    window->restored_ = true;
    return window;
}

std::vector<ToolWindow*> ToolWindow::open() { return openList(); }

void ToolWindow::keep(std::unique_ptr<QObject> object) { keep_.push_back(std::move(object)); }

void ToolWindow::restoreOrCentre(QSize size)
{
    const std::optional<QString> saved = Settings::getString(autosave_);
    if (saved && restoreGeometry(QByteArray::fromBase64(saved->toLatin1())))
        return;
    resize(size);
    // Centred on the available part of the screen under the pointer's screen.
    // A Wayland compositor places windows itself and may ignore the position.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        QRect frame(QPoint(0, 0), size);
        frame.moveCenter(area.center());
        move(frame.topLeft());
    }
}

void ToolWindow::keyPressEvent(QKeyEvent* event)
{
    // Reached only when no child used the key: a cell editor or an open pop-up
    // list cancels itself on Escape and keeps the event.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ToolWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    saveGeometrySoon();
}

void ToolWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    saveGeometrySoon();
}

void ToolWindow::saveGeometrySoon()
{
    if (restored_ && isVisible())
        saveTimer_.start();
}

void ToolWindow::saveGeometryNow()
{
    saveTimer_.stop();
    if (restored_ && !autosave_.isEmpty())
        Settings::set(autosave_, QString::fromLatin1(saveGeometry().toBase64()));
}

void ToolWindow::closeEvent(QCloseEvent* event)
{
    saveGeometryNow();
    finish();
    QWidget::closeEvent(event);
}

void ToolWindow::finish()
{
    if (finished_)
        return;
    finished_ = true;
    if (onClose) {
        // Moved out first: the callback may drop the last reference to what it captures.
        std::function<void()> callback = std::move(onClose);
        onClose = nullptr;
        callback();
    }
    auto& list = openList();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}
