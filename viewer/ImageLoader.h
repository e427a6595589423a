#pragma once

#include "viewer/ImageDecode.h"

#include <QObject>
#include <QSize>
#include <QThreadPool>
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
    // Drops any answer still on its way.
    void cancel();
    quint64 latest() const { return latest_; }
    // Waits for the decodes under way (tests, shutdown).
    void waitForIdle();

signals:
    void loaded(quint64 request, const ImageDecode::Result& result);

private:
    QThreadPool pool_;
    quint64 latest_ = 0;
};
