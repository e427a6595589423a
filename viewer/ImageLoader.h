#pragma once

#include "viewer/ImageDecode.h"

#include <QObject>
#include <QSize>
#include <QThreadPool>
#include <memory>
#include <mutex>
#include <string>

// Decodes the viewer's images on a thread of its own. Every request gets a number;
// only the answer to the latest request is delivered, so stepping quickly through
// a folder never shows a picture that is no longer current.
class ImageLoader : public QObject {
    Q_OBJECT
public:
    explicit ImageLoader(QObject* parent = nullptr);
    ~ImageLoader() override;

    // Starts decoding; returns the request's number. `target` empty: full size.
    quint64 request(const std::string& path, QSize target);
    // Decodes a file the viewer will likely show next (the one after the current),
    // kept aside until a request for the same file and size takes it.
    void prefetch(const std::string& path, QSize target);
    // Drops any answer still on its way.
    void cancel();
    quint64 latest() const { return latest_; }
    // Waits for the decodes under way (tests, shutdown).
    void waitForIdle();

signals:
    void loaded(quint64 request, const ImageDecode::Result& result);

private:
    struct Ahead {
        std::mutex lock;
        quint64 generation = 0;
        std::string path;
        QSize target;
        bool ready = false;
        ImageDecode::Result result;
        quint64 takenBy = 0; // a request waiting for this decode to end
    };
    void deliver(quint64 request, ImageDecode::Result result);
    void dropAhead();

    QThreadPool pool_;
    quint64 latest_ = 0;
    std::shared_ptr<Ahead> ahead_ = std::make_shared<Ahead>();
};
