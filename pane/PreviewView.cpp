/*
 * Shows one item at a time as a picture, a text or a card, with its content read by `loader` on a
 * background worker. setItem() and resizeEvent() lead to request(), which leaves the newest
 * request in the Queue and starts a worker only if none is running. The worker takes requests
 * until none is pending and posts each result that was not cancelled to apply(), which drops it if
 * its number is no longer the newest. The Queue is held by shared pointer, so a worker can finish
 * after the view is gone.
 */
#include "pane/PreviewView.h"

#include "core/Fmt.h"
#include "core/Icons.h"
#include "core/Lang.h"
#include "platform/Background.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QMutex>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <atomic>
#include <mutex>

// The one hand-over between the view and its worker: the newest request not yet
// started, and the token of the read under way.
struct PreviewView::Queue {
    struct Request {
        uint64_t id = 0;
        PreviewRequest request;
        CancelTokenPtr token;
    };
    // Guards pending, current and running. `started` is atomic, so it can be read without the
    // lock.
    std::mutex lock;
    std::optional<Request> pending;
    CancelTokenPtr current;
    bool running = false;
    std::atomic<int> started{0};
};

PreviewView::PreviewView(QWidget* parent) : QWidget(parent), queue_(std::make_shared<Queue>())
{
    stack_ = new QStackedLayout(this);
    empty_ = new QWidget(this);
    picture_ = new QLabel(this);
    picture_->setAlignment(Qt::AlignCenter);
    picture_->setMinimumSize(1, 1);
    // A label asks for the size of its pixmap; ignoring that lets the panel shrink below the
    // picture it shows.
    picture_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    text_ = new QPlainTextEdit(this);
    text_->setReadOnly(true);
    text_->setFrameShape(QFrame::NoFrame);
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    text_->setFont(mono);

    card_ = new QWidget(this);
    auto* cardLayout = new QVBoxLayout(card_);
    cardLayout->setContentsMargins(16, 16, 16, 16);
    cardLayout->setSpacing(8);
    cardIcon_ = new QLabel(card_);
    cardIcon_->setAlignment(Qt::AlignCenter);
    cardName_ = new QLabel(card_);
    // File names may contain markup characters, which must be shown and not interpreted.
    cardName_->setTextFormat(Qt::PlainText);
    cardName_->setAlignment(Qt::AlignCenter);
    cardName_->setWordWrap(true);
    QFont bold = cardName_->font();
    bold.setBold(true);
    bold.setPixelSize(13);
    cardName_->setFont(bold);
    cardDetails_ = new QLabel(card_);
    cardDetails_->setTextFormat(Qt::PlainText);
    cardDetails_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    cardDetails_->setWordWrap(true);
    QPalette secondary = cardDetails_->palette();
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
    cardDetails_->setPalette(secondary);
    cardLayout->addStretch(1);
    cardLayout->addWidget(cardIcon_);
    cardLayout->addWidget(cardName_);
    cardLayout->addWidget(cardDetails_);
    // Twice the stretch of the top, so the card sits a third of the way down the free space.
    cardLayout->addStretch(2);

    stack_->addWidget(empty_);
    stack_->addWidget(picture_);
    stack_->addWidget(text_);
    stack_->addWidget(card_);
    stack_->setCurrentWidget(empty_);
    // Narrow enough for the divider rule on a small pane (200 of 300 points to the list).
    setMinimumWidth(60);
}

// The worker is told to stop but not waited for.
PreviewView::~PreviewView() { cancelReads(); }

// requestId_ is left as it is, so a result already posted by the worker can still be applied.
void PreviewView::cancelReads()
{
    std::lock_guard guard(queue_->lock);
    queue_->pending.reset();
    if (queue_->current)
        queue_->current->cancel();
}

int PreviewView::readsStarted() const { return queue_->started.load(); }

void PreviewView::setItem(const FileItemPtr& item, bool inArchive)
{
    // Items are compared by path alone: a fresh item with the same path and a new size or date is
    // not read again. Giving no item first forces a new read.
    const std::optional<std::string> path = item ? std::optional(item->path) : std::nullopt;
    if (path == path_)
        return;
    item_ = item;
    inArchive_ = inArchive;
    path_ = path;
    image_ = QImage();
    picture_->clear();
    text_->clear();
    if (!item) {
        // Cancelling does not reach a result already posted; the new number makes apply() ignore
        // it.
        ++requestId_;
        std::lock_guard guard(queue_->lock);
        queue_->pending.reset();
        if (queue_->current)
            queue_->current->cancel();
        showing_ = Showing::nothing;
        stack_->setCurrentWidget(empty_);
        return;
    }
    request();
}

void PreviewView::request()
{
    const uint64_t id = ++requestId_;
    showing_ = Showing::loading;
    // The previous content stays until the new one is ready: no flash of an
    // empty panel while the cursor runs down a folder of photos.
    const qreal ratio = devicePixelRatioF();
    QSize box = size() * ratio;
    if (box.width() < 64 || box.height() < 64)
        box = QSize(800, 800) * ratio;
    requestedBox_ = box;
    Queue::Request r;
    r.id = id;
    r.request.path = item_->path;
    r.request.isDir = item_->isDir;
    r.request.inArchive = inArchive_;
    r.request.box = box;
    r.token = std::make_shared<CancelToken>();

    std::shared_ptr<Queue> queue = queue_;
    {
        std::lock_guard guard(queue->lock);
        queue->pending = std::move(r);
        // The read under way is for an older request, so it is told to stop early.
        if (queue->current)
            queue->current->cancel();
        // The running worker will find the new request: it clears `running` under this same lock,
        // and only when nothing is pending.
        if (queue->running)
            return;
        queue->running = true;
    }
    QPointer<PreviewView> weak(this);
    // The loader is copied here, on the calling thread, so a worker keeps the one it started with
    // even if `loader` is changed meanwhile.
    Background::start([queue, weak, load = loader] {
        for (;;) {
            Queue::Request next;
            {
                std::lock_guard guard(queue->lock);
                if (!queue->pending) {
                    queue->running = false;
                    queue->current.reset();
                    return;
                }
                next = std::move(*queue->pending);
                queue->pending.reset();
                // Set in the same locked step that empties `pending`, so a request is findable
                // either as pending or as current and can be dropped or cancelled at any moment.
                queue->current = next.token;
            }
            queue->started.fetch_add(1);
            auto content = std::make_shared<PreviewContent>(load(next.request, *next.token));
            // A cancelled read may be partial; nothing is posted, and the loop goes on to whatever
            // replaced it.
            if (next.token->isCancelled())
                continue;
            const uint64_t id = next.id;
            Background::post(weak, [weak, id, content] { weak->apply(id, std::move(*content)); });
        }
    });
}

void PreviewView::apply(uint64_t id, PreviewContent content)
{
    // A newer request can arrive between the worker's token check and this call. If request 6 was
    // made while result 5 was on its way, 5 is dropped here.
    if (id != requestId_ || !item_)
        return;
    switch (content.kind) {
    case PreviewContent::Kind::image:
        image_ = std::move(content.image);
        showing_ = Showing::image;
        stack_->setCurrentWidget(picture_);
        showImage();
        break;
    case PreviewContent::Kind::text: {
        QString text = content.text;
        if (content.truncated)
            text += QStringLiteral("\n…");
        text_->setPlainText(text);
        showing_ = Showing::text;
        stack_->setCurrentWidget(text_);
        break;
    }
    case PreviewContent::Kind::card:
        showCard(content.details);
        break;
    }
    // Sent once the widgets are up to date, for failures too, since those arrive as cards.
    emit contentShown(QString::fromUtf8(item_->path.data(), qsizetype(item_->path.size())));
}

void PreviewView::showCard(const QStringList& details)
{
    cardIcon_->setPixmap(Icons::icon(*item_).pixmap(QSize(96, 96)));
    cardName_->setText(item_->displayName());
    QStringList lines{item_->kind()};
    // A negative size means there is none to show, and a folder gets its item count from the
    // details instead.
    if (!item_->isDir && item_->size >= 0)
        lines << Fmt::size(item_->size);
    if (item_->date != Timestamp::none())
        lines << Fmt::date(item_->date);
    lines << details;
    cardDetails_->setText(lines.join(QLatin1Char('\n')));
    showing_ = Showing::card;
    stack_->setCurrentWidget(card_);
}

// Each call starts from image_ as it was decoded, so repeated resizing does not add up scaling
// losses.
void PreviewView::showImage()
{
    if (image_.isNull())
        return;
    const qreal ratio = devicePixelRatioF();
    // The picture fills this view; the label itself may not be laid out yet.
    const QSize room = (size() * ratio).expandedTo(QSize(1, 1));
    QPixmap pixmap = QPixmap::fromImage(image_);
    // Pictures are only ever shrunk here; a 300 × 200 one in an 800 × 600 view keeps its size.
    if (pixmap.width() > room.width() || pixmap.height() > room.height())
        pixmap = pixmap.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Set after the scaling, which counts device pixels: at a ratio of 2, a pixmap 1600 wide takes
    // 800 units of the layout.
    pixmap.setDevicePixelRatio(ratio);
    picture_->setPixmap(pixmap);
}

QSize PreviewView::drawnSize() const { return picture_->pixmap().size(); }

QString PreviewView::shownText() const { return text_->toPlainText(); }

QStringList PreviewView::cardLines() const
{
    return QStringList{cardName_->text()} + cardDetails_->text().split(QLatin1Char('\n'));
}

void PreviewView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (showing_ == Showing::image)
        showImage();
    // A picture decoded for a much smaller panel is read again at the new size.
    const QSize box = size() * devicePixelRatioF();
    // A side must grow by more than a quarter: after a read for 800 × 600, 1000 × 750 only
    // rescales, while a width of 1001 reads again. request() changes showing_ to loading, so
    // further resize events start no more reads until the picture arrives.
    if (item_ && (showing_ == Showing::image)
        && (box.width() > requestedBox_.width() * 5 / 4 || box.height() > requestedBox_.height() * 5 / 4))
        request();
}
