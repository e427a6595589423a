/*
 * Shows a player's picture in a graphics scene, with a row of controls laid over it as a child
 * widget. Input runs from the controls to the player, and the player's changed signal runs back to
 * refresh(), which reads every shown value anew, so the view keeps no copy of the playback state.
 * The player is held weakly and may vanish or be null, so it is checked before each use. Sliders
 * the user is holding are left alone by refresh(). Resizing fits both the picture and the controls
 * to the new size.
 */
#include "viewer/PlayerView.h"

#include "viewer/MediaPlayback.h"

#include <QGraphicsScene>
#include <QGraphicsVideoItem>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QStyle>
#include <QToolButton>

namespace {

QString clock(qint64 ms)
{
    // Part seconds are dropped and negative times show as zero. 65000 ms gives "1:05"; 3725000 ms
    // gives "1:02:05", the hours appearing only from 3600 s on.
    const qint64 s = std::max<qint64>(0, ms / 1000);
    return s >= 3600 ? QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'))
                     : QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QToolButton* flatButton(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    // Without this a click would take the keyboard focus away from the view.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRaise(true);
    return button;
}

} // namespace

PlayerView::PlayerView(QWidget* parent) : QGraphicsView(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setBackgroundBrush(Qt::black);
    setFocusPolicy(Qt::StrongFocus);
    setScene(new QGraphicsScene(this));

    controls_ = new QWidget(this);
    controls_->setObjectName(QStringLiteral("playerControls"));
    controls_->setAutoFillBackground(false);
    controls_->setStyleSheet(QStringLiteral("#playerControls { background: rgba(0,0,0,150); border-radius: 6px; }"
                                            "QLabel, QToolButton { color: rgba(255,255,255,220); }"));
    auto* row = new QHBoxLayout(controls_);
    row->setContentsMargins(8, 4, 8, 4);
    playButton_ = flatButton(controls_);
    position_ = new QSlider(Qt::Horizontal, controls_);
    position_->setFocusPolicy(Qt::NoFocus);
    time_ = new QLabel(controls_);
    muteButton_ = flatButton(controls_);
    volume_ = new QSlider(Qt::Horizontal, controls_);
    volume_->setFocusPolicy(Qt::NoFocus);
    volume_->setRange(0, 100);
    volume_->setFixedWidth(80);
    row->addWidget(playButton_);
    row->addWidget(position_, 1);
    row->addWidget(time_);
    row->addWidget(muteButton_);
    row->addWidget(volume_);

    connect(playButton_, &QToolButton::clicked, this, [this] {
        if (!player_)
            return;
        if (player_->isPlaying())
            player_->pause();
        else
            player_->play();
    });
    connect(muteButton_, &QToolButton::clicked, this, [this] {
        if (player_)
            player_->setMuted(!player_->isMuted());
    });
    connect(position_, &QSlider::sliderPressed, this, [this] { dragging_ = true; });
    // The seek is made once, on release, not for every step of the drag. The flag is cleared
    // first, so that a refresh caused by the seek may move the slider again.
    connect(position_, &QSlider::sliderReleased, this, [this] {
        dragging_ = false;
        if (player_)
            player_->setPosition(position_->value());
    });
    // refresh() also changes this slider, so only a held slider writes to the player. Otherwise a
    // volume of 0.456, shown as 46, would come back as 0.46.
    connect(volume_, &QSlider::valueChanged, this, [this](int value) {
        if (player_ && volume_->isSliderDown())
            player_->setVolume(value / 100.0);
    });
    connect(volume_, &QSlider::sliderReleased, this, [this] {
        if (player_)
            player_->setVolume(volume_->value() / 100.0);
    });
    refresh();
}

void PlayerView::setPlayer(MediaPlayback* player)
{
    // The old player may live on, and its changes must no longer reach this view. This also keeps
    // setting the same player twice from connecting it twice.
    if (player_)
        disconnect(player_, nullptr, this, nullptr);
    player_ = player;
    if (player_) {
        if (!video_) {
            // Building a video item starts the media library: not before a player.
            video_ = new QGraphicsVideoItem;
            video_->setAspectRatioMode(Qt::KeepAspectRatio);
            scene()->addItem(video_);
            placeVideo();
        }
        player_->setVideoOutput(video_);
        connect(player_, &MediaPlayback::changed, this, &PlayerView::refresh);
    }
    refresh();
}

void PlayerView::refresh()
{
    const bool playing = player_ && player_->isPlaying();
    playButton_->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    const bool muted = player_ && player_->isMuted();
    muteButton_->setIcon(style()->standardIcon(muted ? QStyle::SP_MediaVolumeMuted : QStyle::SP_MediaVolume));
    const qint64 duration = player_ ? player_->duration() : 0;
    const qint64 position = player_ ? player_->position() : 0;
    // The range comes before the value, because a slider clamps its value to the range it has.
    // Times are 64-bit milliseconds and the slider takes int, so both are capped. An unknown
    // duration of 0 leaves the slider at 0.
    position_->setRange(0, int(std::min<qint64>(duration, INT_MAX)));
    if (!dragging_)
        position_->setValue(int(std::min<qint64>(position, INT_MAX)));
    time_->setText(clock(position) + QStringLiteral(" / ") + clock(duration));
    // Adding 0.5 rounds to the nearest step: a stored volume just under 0.29 would otherwise be
    // cut to 28 and the slider would slip back. Without a player it rests at 100.
    if (!volume_->isSliderDown())
        volume_->setValue(player_ ? int(player_->volume() * 100 + 0.5) : 100);
    controls_->setEnabled(player_ != nullptr);
}

void PlayerView::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    placeVideo();
    layoutControls();
}

// Makes the scene exactly as large as the viewport, so one scene unit is one pixel and nothing
// needs scrolling. The item fills that area and fits the picture inside it by its aspect ratio. It
// is also called when the item is built, as no resize need follow.
void PlayerView::placeVideo()
{
    const QRectF area(QPointF(0, 0), QSizeF(viewport()->size()));
    scene()->setSceneRect(area);
    if (video_) {
        video_->setPos(0, 0);
        video_->setSize(area.size());
    }
}

void PlayerView::layoutControls()
{
    // Leaves 20 pixels on each side up to a width of 640: a view 500 wide gives a bar of 460 at x
    // 20, one 1000 wide gives 640 at x 180.
    const int w = std::min(width() - 40, 640);
    const int h = controls_->sizeHint().height();
    controls_->setGeometry((width() - w) / 2, height() - h - 28, std::max(w, 100), h);
    // The viewport is a sibling widget and would cover the bar if it were stacked higher.
    controls_->raise();
}
