#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

// The frame of one tool window: a top-level window that keeps its tool object
// alive while it is open, keeps its geometry under an autosave name and tells
// the tool when it closes. Ctrl+W closes it, and so does Escape once the
// focused field has passed the key on (an open editor or pop-up list takes it
// first). Main thread only.
class ToolWindow : public QWidget {
    Q_OBJECT
public:
    // Opens a new window of `size` (or the geometry saved under `autosave`)
    // around `content` and brings it to the front. Every call opens another
    // window, even for a tool that already has one open.
    static ToolWindow* show(const QString& title, QSize size, const QString& autosave, QWidget* content);

    // Every tool window open now, oldest first.
    static std::vector<ToolWindow*> open();

    // Runs once when the window closes, and when the application quits with the
    // window still open, before anything is freed: tools stop their work here.
    std::function<void()> onClose;

    // Objects that live exactly as long as the window (in practice its tool).
    void keep(std::unique_ptr<QObject> object);
    // The first kept object of type T, or nullptr.
    template <class T>
    T* kept() const
    {
        for (const auto& object : keep_)
            if (auto* found = qobject_cast<T*>(object.get()))
                return found;
        return nullptr;
    }

    const QString& autosaveName() const { return autosave_; }

    ~ToolWindow() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    ToolWindow(const QString& autosave, QWidget* content);
    void restoreOrCentre(QSize size);
    void saveGeometrySoon();
    void saveGeometryNow();
    void finish();

    QString autosave_;
    QTimer saveTimer_;
    bool restored_ = false;
    bool finished_ = false;
    std::vector<std::unique_ptr<QObject>> keep_;
};
