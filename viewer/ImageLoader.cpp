#include "viewer/ImageLoader.h"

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
    cancel();
    pool_.clear();
    pool_.waitForDone();
}

quint64 ImageLoader::request(const std::string& path, QSize target)
{
    const quint64 number = ++latest_;
    QPointer<ImageLoader> self(this);
    // Requests not yet started are dropped: only the newest matters.
    pool_.clear();
    pool_.start([self, number, path, target] {
        ImageDecode::Result result = ImageDecode::decode(path, target);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self, number, result = std::move(result)] {
                if (self && number == self->latest_)
                    emit self->loaded(number, result);
            },
            Qt::QueuedConnection);
    });
    return number;
}

void ImageLoader::cancel() { ++latest_; }

void ImageLoader::waitForIdle() { pool_.waitForDone(); }
