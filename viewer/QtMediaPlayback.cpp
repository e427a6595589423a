/*
 * Passes playback calls on to a QMediaPlayer and its audio output, and merges their separate
 * change signals into the one changed(). Only the position is more than a pass-through: after a
 * seek the target is reported until the player gets near it.
 */
#include "viewer/QtMediaPlayback.h"

#include "platform/FileUrls.h"

#include <QAudioOutput>
#include <QGraphicsVideoItem>
#include <QMediaPlayer>
#include <algorithm>
#include <cstdlib>

QtMediaPlayback::QtMediaPlayback(QObject* parent)
    : MediaPlayback(parent), player_(new QMediaPlayer(this)), audio_(new QAudioOutput(this))
{
    player_->setAudioOutput(audio_);
    connect(player_, &QMediaPlayer::playbackStateChanged, this, &MediaPlayback::changed);
    connect(player_, &QMediaPlayer::positionChanged, this, [this](qint64 at) {
        // A seek need not land exactly, so within a second counts as arrived. With a target of
        // 60000, a report of 12000 keeps it pending and 60400 ends it. It is cleared before the
        // signal, so listeners read the real position.
        if (seeking_ >= 0 && std::abs(at - seeking_) < 1000)
            seeking_ = -1;
        emit changed();
    });
    connect(player_, &QMediaPlayer::durationChanged, this, &MediaPlayback::changed);
    connect(audio_, &QAudioOutput::volumeChanged, this, &MediaPlayback::changed);
    connect(audio_, &QAudioOutput::mutedChanged, this, &MediaPlayback::changed);
}

void QtMediaPlayback::setSource(const std::string& path)
{
    // A pending target belongs to the previous file and would otherwise be reported as the new
    // one's position.
    seeking_ = -1;
    player_->setSource(FileUrls::url(path));
}

void QtMediaPlayback::setVideoOutput(QGraphicsVideoItem* item) { player_->setVideoOutput(item); }

void QtMediaPlayback::play() { player_->play(); }

void QtMediaPlayback::pause() { player_->pause(); }

bool QtMediaPlayback::isPlaying() const { return player_->playbackState() == QMediaPlayer::PlayingState; }

qint64 QtMediaPlayback::position() const { return seeking_ >= 0 ? seeking_ : player_->position(); }

qint64 QtMediaPlayback::duration() const { return player_->duration(); }

void QtMediaPlayback::setPosition(qint64 ms)
{
    const qint64 end = player_->duration();
    // The duration is 0 while unknown, so the target is capped only once there is an end: 95000 in
    // a file of 90000 becomes 90000.
    seeking_ = end > 0 ? std::min(ms, end) : ms;
    player_->setPosition(seeking_);
}

double QtMediaPlayback::volume() const { return audio_->volume(); }

void QtMediaPlayback::setVolume(double volume) { audio_->setVolume(float(volume)); }

bool QtMediaPlayback::isMuted() const { return audio_->isMuted(); }

void QtMediaPlayback::setMuted(bool muted) { audio_->setMuted(muted); }
