#pragma once

#include "core/FileItem.h"
#include "pane/PreviewLoader.h"

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QPlainTextEdit;
class QStackedLayout;

// The preview beside a pane's list. It shows one item at a time; the content is
// read on a worker thread, and only the newest item is ever read: an item given
// while another is still loading replaces any item that has not started, so a
// key held down on the list never queues the rows already left.
class PreviewView : public QWidget {
    Q_OBJECT
public:
    explicit PreviewView(QWidget* parent = nullptr);
    ~PreviewView() override;

    // Shows the item, or nothing; `inArchive` for a member of an archive (nothing
    // on disk to read). Giving the item already shown does nothing.
    void setItem(const FileItemPtr& item, bool inArchive = false);
    // The path of the item shown (or being read), if any.
    const std::optional<std::string>& itemPath() const { return path_; }

    // What is on screen (tests).
    enum class Showing { nothing, loading, image, text, card };
    Showing showing() const { return showing_; }
    QString shownText() const;
    QImage shownImage() const { return image_; }
    // The size of the picture as drawn, in device pixels.
    QSize drawnSize() const;
    QStringList cardLines() const;
    // Drops the read waiting to start and cancels the one under way.
    void cancelReads();
    // Number of reads started on the worker (tests, bench).
    int readsStarted() const;
    // What the worker runs for each read; tests hold it back.
    static inline std::function<PreviewContent(const PreviewRequest&, const CancelToken&)> loader = PreviewLoader::load;

signals:
    // The content of `path` is on screen.
    void contentShown(const QString& path);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Queue;
    void request();
    void apply(uint64_t id, PreviewContent content);
    void showCard(const QStringList& details);
    void showImage();

    std::shared_ptr<Queue> queue_;
    uint64_t requestId_ = 0;
    FileItemPtr item_;
    bool inArchive_ = false;
    std::optional<std::string> path_;
    Showing showing_ = Showing::nothing;
    QImage image_;
    QSize requestedBox_;

    QStackedLayout* stack_ = nullptr;
    QWidget* empty_ = nullptr;
    QLabel* picture_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    QWidget* card_ = nullptr;
    QLabel* cardIcon_ = nullptr;
    QLabel* cardName_ = nullptr;
    QLabel* cardDetails_ = nullptr;
};
