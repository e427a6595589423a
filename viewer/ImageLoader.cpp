/*
 * Decodes images on a small pool and emits `loaded` for the newest request alone. Each request
 * takes a new number from `latest_`, and a finished decode is dropped if its number is no longer
 * the latest. One image can also be decoded ahead into the slot `ahead_`, which workers and
 * callers share under its lock; a request for the same path and target takes that result instead
 * of decoding again.
 */
#include "viewer/ImageLoader.h"

#include "platform/Background.h"


#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

ImageLoader::ImageLoader(QObject* parent) : QObject(parent)
{
    // Two threads: a superseded decode may still be running while the next starts.
    pool_.setMaxThreadCount(2);
}

ImageLoader::~ImageLoader()
{
    // Makes results still on their way stale, then empties the queue before waiting, so that the
    // wait covers just the decodes already running.
    cancel();
    pool_.clear();
    pool_.waitForDone();
}

quint64 ImageLoader::request(const std::string& path, QSize target)
{
    const quint64 number = ++latest_;
    {
        std::lock_guard<std::mutex> guard(ahead_->lock);
        if (!ahead_->path.empty() && ahead_->path == path && ahead_->target == target) {
            if (ahead_->ready) {
                ImageDecode::Result result = ahead_->result;
                ahead_->path.clear();
                ahead_->result = {};
                deliver(number, std::move(result));
            } else {
                // Still being decoded: the worker finds this number when it finishes and delivers
                // to it. Returning here also keeps the queue from being cleared, which could
                // remove that very decode.
                ahead_->takenBy = number;
            }
            return number;
        }
    }
    // Requests not yet started are dropped: only the newest matters.
    pool_.clear();
    // Clearing the queue may have removed the decode ahead; a slot still naming it would leave a
    // later request waiting for a result that never comes.
    dropAhead();
    Background::run(
        this, [path, target] { return ImageDecode::decode(path, target); },
        [this, number](ImageDecode::Result result) {
            if (number == latest_)
                emit loaded(number, result);
        },
        {.pool = &pool_});
    return number;
}

void ImageLoader::prefetch(const std::string& path, QSize target)
{
    quint64 generation = 0;
    {
        std::lock_guard<std::mutex> guard(ahead_->lock);
        if (ahead_->path == path && ahead_->target == target)
            return;
        generation = ++ahead_->generation;
        ahead_->path = path;
        ahead_->target = target;
        ahead_->ready = false;
        ahead_->result = {};
        ahead_->takenBy = 0;
    }
    QPointer<ImageLoader> self(this);
    std::shared_ptr<Ahead> ahead = ahead_;
    Background::start([self, ahead, generation, path, target] {
        // Decoded before the lock is taken, so a request is not held up meanwhile.
        ImageDecode::Result result = ImageDecode::decode(path, target);
        std::lock_guard<std::mutex> guard(ahead->lock);
        // The slot was refilled or dropped during the decode, so this result belongs to nobody.
        if (ahead->generation != generation)
            return;
        if (ahead->takenBy == 0) {
            ahead->ready = true;
            ahead->result = std::move(result);
            return;
        }
        const quint64 number = ahead->takenBy;
        ahead->path.clear();
        Background::post(self, [self, number, result = std::move(result)] {
            if (number == self->latest_)
                emit self->loaded(number, result);
        });
    }, {.pool = &pool_});
}

void ImageLoader::deliver(quint64 request, ImageDecode::Result result)
{
    Background::post(this, [this, request, result = std::move(result)] {
        if (request == latest_)
            emit loaded(request, result);
    });
}

// A decode ahead that was queued but never started is gone with the queue.
void ImageLoader::dropAhead()
{
    std::lock_guard<std::mutex> guard(ahead_->lock);
    ++ahead_->generation;
    ahead_->path.clear();
    ahead_->ready = false;
    ahead_->result = {};
    ahead_->takenBy = 0;
}

// Stops no decode: if the last request was 7, `latest_` becomes 8 and the result for 7 is ignored.
void ImageLoader::cancel() { ++latest_; }

void ImageLoader::waitForIdle() { pool_.waitForDone(); }
