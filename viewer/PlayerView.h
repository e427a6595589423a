#pragma once

#include <QGraphicsView>
#include <QPointer>

class MediaPlayback;
class QGraphicsVideoItem;
class QLabel;
class QSlider;
class QToolButton;
class QWidget;

// Plays a sound or a video: the picture in a graphics scene, so the viewer's
// information line and these floating controls (play/pause, position, volume,
// mute) stay drawn above it.
class PlayerView : public QGraphicsView {
    Q_OBJECT
public:
    explicit PlayerView(QWidget* parent = nullptr);

    // The player shown (none: empty view). The view does not own it.
    void setPlayer(MediaPlayback* player);
    MediaPlayback* player() const { return player_; }
    QWidget* controls() const { return controls_; }
    // The picture's item, built with the first player (none before).
    QGraphicsVideoItem* videoItem() const { return video_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void layoutControls();
    void placeVideo();

    QGraphicsVideoItem* video_ = nullptr;
    QWidget* controls_;
    QToolButton* playButton_;
    QSlider* position_;
    QLabel* time_;
    QToolButton* muteButton_;
    QSlider* volume_;
    QPointer<MediaPlayback> player_;
    bool dragging_ = false;
};
