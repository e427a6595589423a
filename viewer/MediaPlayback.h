#pragma once

#include <QObject>
#include <string>

class QGraphicsVideoItem;

// What the viewer asks of a player for one sound or video. The real one plays
// through Qt Multimedia; tests drive the viewer's keys against a stand-in.
class MediaPlayback : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~MediaPlayback() override = default;

    virtual void setSource(const std::string& path) = 0;
    // Where the picture goes (sounds have none).
    virtual void setVideoOutput(QGraphicsVideoItem* item) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // Playing now (a rate other than 0).
    virtual bool isPlaying() const = 0;
    virtual qint64 position() const = 0; // ms
    virtual qint64 duration() const = 0; // ms, 0 when unknown
    virtual void setPosition(qint64 ms) = 0;
    virtual double volume() const = 0; // 0 … 1
    virtual void setVolume(double volume) = 0;
    virtual bool isMuted() const = 0;
    virtual void setMuted(bool muted) = 0;

signals:
    // Any change the floating controls show: state, position, duration, volume, mute.
    void changed();
};
