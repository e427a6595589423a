#pragma once

#include "viewer/MediaPlayback.h"

class QAudioOutput;
class QMediaPlayer;

// The player of the viewer: QMediaPlayer with its audio output.
class QtMediaPlayback : public MediaPlayback {
    Q_OBJECT
public:
    explicit QtMediaPlayback(QObject* parent = nullptr);

    void setSource(const std::string& path) override;
    void setVideoOutput(QGraphicsVideoItem* item) override;
    void play() override;
    void pause() override;
    bool isPlaying() const override;
    qint64 position() const override;
    qint64 duration() const override;
    void setPosition(qint64 ms) override;
    double volume() const override;
    void setVolume(double volume) override;
    bool isMuted() const override;
    void setMuted(bool muted) override;

private:
    QMediaPlayer* player_;
    QAudioOutput* audio_;
    // A seek not yet carried out: the player reports its old position until then,
    // and a second seek in a row must count from the first one's target.
    qint64 seeking_ = -1;
};
