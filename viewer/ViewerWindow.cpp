/*
 * Runs a top-level window that steps through a list of files, showing images on a canvas and other
 * files in a player view. A change of file goes through load(), which starts a decode or a
 * container check on a worker; the answers come back to imageDecoded() or to mediaChecked() and
 * then startPlayer(). Request numbers and a generation counter let those handlers drop answers for
 * a file already left. Keys and wheel arrive through an application-wide event filter, while
 * zooming and resizing lead to sharpen(), which may ask for more pixels.
 */
#include "viewer/ViewerWindow.h"

#include "core/DirSizes.h"
#include "core/Lang.h"
#include "core/PathText.h"
#include "core/Settings.h"
#include "core/VisibleText.h"
#include "platform/Background.h"
#include "platform/DesktopServices.h"
#include "platform/DialogService.h"
#include "platform/FileUrls.h"
#include "viewer/ImageCanvas.h"
#include "viewer/ImageDecode.h"
#include "viewer/ImageLoader.h"
#include "viewer/Media.h"
#include "viewer/MediaBackend.h"
#include "viewer/MediaContainer.h"
#include "viewer/MediaPlayback.h"
#include "viewer/PlayerView.h"
#include "viewer/QtMediaPlayback.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {

// The list lives in a function-local static, so it is built on first use. A viewer enters it in
// show() and leaves it in closeEvent() or, failing that, in the destructor.
std::vector<ViewerWindow*>& openList()
{
    static std::vector<ViewerWindow*> list;
    return list;
}

const char* const frameKey = "TarveloViewer";

QString lastComponent(const std::string& path)
{
    // "/a/b.png" gives "b.png"; a path without a slash is used whole.
    const size_t slash = path.find_last_of('/');
    return VisibleText::path(slash == std::string::npos ? path : path.substr(slash + 1));
}

} // namespace

ViewerWindow* ViewerWindow::show(const std::vector<std::string>& files, const std::string& start, Deleted onDeleted)
{
    // The match is on the exact string. If the list holds the same path twice, the viewer opens at
    // the first one.
    const auto found = std::find(files.begin(), files.end(), start);
    if (found == files.end())
        return nullptr;
    // The window owns itself: Qt::WA_DeleteOnClose, set in the constructor, deletes it after it
    // closes. The returned pointer must not be deleted by the caller nor used after that.
    auto* viewer = new ViewerWindow(files, int(found - files.begin()));
    viewer->onDeleted_ = std::move(onDeleted);
    openList().push_back(viewer);
    // The static show() of this class hides the inherited one, hence the explicit QWidget:: here.
    viewer->QWidget::show();
    viewer->raise();
    viewer->activateWindow();
    return viewer;
}

const std::vector<ViewerWindow*>& ViewerWindow::openViewers() { return openList(); }

ViewerWindow::ViewerWindow(std::vector<std::string> files, int index)
    : QWidget(nullptr, Qt::Window), files_(std::move(files)), index_(index)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);

    canvas_ = new ImageCanvas(this);
    info_ = new QLabel(this);
    info_->setStyleSheet(QStringLiteral("QLabel { background: rgba(0,0,0,102); color: rgba(255,255,255,191); }"));
    QFont small = QApplication::font();
    small.setPointSize(11);
    info_->setFont(small);
    // Mouse events pass through the label, so a drag that begins on it reaches the widget below.
    info_->setAttribute(Qt::WA_TransparentForMouseEvents);
    refusal_ = new QLabel(this);
    refusal_->setTextFormat(Qt::PlainText);
    refusal_->setAlignment(Qt::AlignCenter);
    refusal_->setWordWrap(true);
    refusal_->setStyleSheet(QStringLiteral("QLabel { color: rgba(255,255,255,191); }"));
    refusal_->setAttribute(Qt::WA_TransparentForMouseEvents);
    refusal_->hide();

    loader_ = new ImageLoader(this);
    connect(loader_, &ImageLoader::loaded, this, &ViewerWindow::imageDecoded);
    // The canvas keeps this callback in a public field and may call it at any time, so the window
    // is held weakly and checked before use.
    QPointer<ViewerWindow> weak(this);
    canvas_->onZoomChanged = [weak] {
        if (weak) {
            weak->updateInfo();
            weak->sharpen();
        }
    };

    // The saved frame is base64 text. A missing value, text that does not decode, or bytes that
    // restoreGeometry() refuses all lead to the default size below.
    const std::optional<QString> saved = Settings::getString(QString::fromLatin1(frameKey));
    const auto frame = saved ? QByteArray::fromBase64Encoding(saved->toLatin1(), QByteArray::AbortOnBase64DecodingErrors)
                             : QByteArray::FromBase64Result{};
    if (!frame || !restoreGeometry(*frame)) {
        // The default window is centred on the primary screen's available area. With an area of
        // 1920 × 1040 at the origin the centres are (959, 519) and (499, 349), so the window goes
        // to (460, 170).
        resize(1000, 700);
        if (QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }

    // Keys and the wheel are looked at before any widget or shortcut gets them,
    // but only those meant for this window.
    qApp->installEventFilter(this);
    // Comes last because load() uses the canvas, the labels and the loader, and takes its decode
    // size from the window size set just above.
    load();
}

ViewerWindow::~ViewerWindow()
{
    // Removing a filter or a list entry that closeEvent() already removed does nothing, so this
    // also serves a window destroyed without being closed.
    qApp->removeEventFilter(this);
    auto& list = openList();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void ViewerWindow::closeEvent(QCloseEvent* event)
{
    // A window can receive more than one close event; the flag makes the teardown run once. Late
    // worker answers and the event filter test it too, since the object outlives the close for a
    // while.
    if (!closed_) {
        closed_ = true;
        stopPlayer();
        loader_->cancel();
        qApp->removeEventFilter(this);
        // The geometry is not stored in full screen, because saveGeometry() records that state and
        // the next viewer would open that way.
        if (!isFullScreen())
            Settings::set(QString::fromLatin1(frameKey), QString::fromLatin1(saveGeometry().toBase64()));
        // Leaves the list now rather than at deletion, which Qt defers, so openViewers() stops
        // reporting the window as soon as it closes.
        auto& list = openList();
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    QWidget::closeEvent(event);
}

void ViewerWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    canvas_->setGeometry(rect());
    if (playerView_)
        playerView_->setGeometry(rect());
    // The notice keeps a 24-pixel margin on each side, while the canvas and player view take the
    // whole window.
    refusal_->setGeometry(rect().adjusted(24, 24, -24, -24));
    info_->adjustSize();
    info_->move(8, height() - 6 - info_->height());
    info_->raise();
    // A larger window can draw the image with more pixels than were decoded for the former size.
    sharpen();
}

bool ViewerWindow::currentIsImage() const
{
    return !files_.empty() && Media::isImage(files_[size_t(index_)]);
}

// Zero means no request is pending. The comparison with the loader's latest number also rules out
// a request that a newer one has replaced.
bool ViewerWindow::decoding() const { return pendingRequest_ != 0 && pendingRequest_ == loader_->latest(); }

// ---- Showing a file

void ViewerWindow::stopPlayer()
{
    if (!player_)
        return;
    // The player is paused and detached from the view before it is scheduled for deletion, so the
    // view is not left with a pointer to a dead object. Deletion waits for the event loop, as this
    // may run inside a call coming from the player.
    player_->pause();
    if (playerView_)
        playerView_->setPlayer(nullptr);
    player_->deleteLater();
    player_ = nullptr;
}

QSize ViewerWindow::decodeTarget() const
{
    // The canvas fills the window; before the window is first laid out the canvas
    // still has a child's default size, while the window already has its own.
    const QSize box = size().isEmpty() ? QSize(1000, 700) : size();
    // Decodes are measured in device pixels: a 1000 × 700 window at a ratio of 2 asks for a 2000 ×
    // 1400 box.
    return box * devicePixelRatioF();
}

void ViewerWindow::load()
{
    // An empty list closes the window; past this point files_[index_] is valid once the index is
    // clamped.
    if (files_.empty()) {
        close();
        return;
    }
    // Callers may leave the index just past the end, as trashCurrent() does after removing the
    // last file: index 4 with 4 files left becomes 3.
    index_ = std::clamp(index_, 0, int(files_.size()) - 1);
    stopPlayer();
    // Advances for images too, so a media check begun for the previous file can no longer start a
    // player over a picture.
    ++mediaGeneration_;
    checkingMedia_ = false;
    // Undoes what mediaChecked() did for a refused file: the notice shown and the controls hidden.
    refusal_->hide();
    if (playerView_)
        playerView_->controls()->show();
    const std::string& path = files_[size_t(index_)];
    setWindowTitle(lastComponent(path));
    if (Media::isImage(path)) {
        // The picture on screen stays until the new one is decoded, so stepping
        // does not flash black.
        pendingPath_ = path;
        // Marks this as a first decode, so imageDecoded() installs the result as a new image
        // rather than swapping pixels. shownPath_ keeps the old file until then, which is how
        // updateInfo() knows to leave out the size and zoom.
        sharpening_ = false;
        pendingTarget_ = decodeTarget();
        pendingRequest_ = loader_->request(path, pendingTarget_);
        if (playerView_)
            playerView_->hide();
        canvas_->show();
        canvas_->setFocus();
    } else {
        // Cancelling and zeroing the number both matter: an answer that still arrives will not
        // match and is dropped.
        loader_->cancel();
        pendingRequest_ = 0;
        canvas_->clearImage();
        // Cleared along with the canvas, since shownPath_ must name the file whose pixels the
        // canvas holds.
        shownPath_.clear();
        canvas_->hide();
        buildPlayerView();
        playerView_->show();
        playerView_->setFocus();
        // The media library starts on a worker while the file is checked; the
        // player is built once both are done.
        MediaBackend::start();
        // The player opens only the file the user chose: a container it could
        // read as a playlist or a reference to other files is refused first,
        // with the same list of formats the media column reads. The check reads
        // the file, so it runs on a worker.
        checkingMedia_ = true;
        // The generation is captured by value; comparing it later with the member tells whether
        // the user has moved on.
        const quint64 generation = mediaGeneration_;
        Background::run(
            this, [path] { return MediaContainer::isAllowed(path); },
            [this, generation](bool allowed) { mediaChecked(generation, allowed); });
    }
    updateInfo();
}

void ViewerWindow::buildPlayerView()
{
    if (playerView_)
        return;
    // Sounds and videos only: a viewer of pictures never builds it.
    playerView_ = new PlayerView(this);
    // A resize event may not follow its creation, so the view takes the window's size here. The
    // raises below keep the notice and the information line above it.
    playerView_->setGeometry(rect());
    playerView_->stackUnder(info_);
    refusal_->raise();
    info_->raise();
}

void ViewerWindow::mediaChecked(quint64 generation, bool allowed)
{
    // A match also guarantees that playerView_ exists, because load() built it before starting the
    // check of this generation.
    if (generation != mediaGeneration_ || closed_ || files_.empty())
        return;
    if (!allowed) {
        checkingMedia_ = false;
        refusal_->setText(Lang::text("This file is not a sound or a video that can be played here.",
                                     "Ce fichier n'est pas un son ou une vidéo lisible ici."));
        playerView_->controls()->hide(); // nothing to play, pause or seek
        refusal_->show();
        refusal_->raise();
        info_->raise();
        Platform::DesktopServices::instance().beep();
        return;
    }
    // The file is accepted, but the media library may still be starting; checkingMedia_ stays true
    // until startPlayer() runs.
    MediaBackend::whenStarted(this, [this, generation] { startPlayer(generation); });
}

void ViewerWindow::startPlayer(quint64 generation)
{
    // Tested again because the user can step or close while the library starts.
    if (generation != mediaGeneration_ || closed_ || files_.empty())
        return;
    checkingMedia_ = false;
    // No earlier player can be lost here: load() stopped it before it began this generation. The
    // window is the parent, so a player still present at destruction goes with it.
    player_ = playerFactory ? playerFactory(this) : new QtMediaPlayback(this);
    playerView_->setPlayer(player_);
    player_->setSource(files_[size_t(index_)]);
    player_->play();
}

void ViewerWindow::imageDecoded(quint64 request, const ImageDecode::Result& result)
{
    // Answers to superseded or cancelled requests end here; only the number last stored in
    // pendingRequest_ is accepted.
    if (request != pendingRequest_)
        return;
    pendingRequest_ = 0;
    // A sharper decode replaces pixels of the picture already shown. If it failed, the coarser
    // pixels stay on screen instead of being cleared.
    if (sharpening_) {
        sharpening_ = false;
        if (shownPath_ == pendingPath_ && !result.pixels.isNull())
            canvas_->replacePixels(result.pixels);
        return;
    }
    if (result.pixels.isNull()) {
        // A failed first decode empties the canvas, so the previous picture does not remain under
        // the new file's name. imageShown is still emitted below.
        canvas_->clearImage();
        shownPath_.clear();
    } else {
        canvas_->setImage(result.pixels, result.fullSize);
        shownPath_ = pendingPath_;
    }
    updateInfo();
    emit imageShown();
    // The view may have grown while this decode was made for a smaller one.
    sharpen();
    // The next picture is decoded while this one is looked at.
    if (files_.size() > 1) {
        // Wraps like step(): from index 4 of 5 files the next is (4 + 1) % 5 = 0.
        const std::string& next = files_[size_t(index_ + 1) % files_.size()];
        if (Media::isImage(next))
            loader_->prefetch(next, decodeTarget());
    }
}

void ViewerWindow::sharpen()
{
    if (files_.empty())
        return;
    const std::string& path = files_[size_t(index_)];
    // Here the first decode of a picture is pending, not a sharpening. If the window grew from
    // 1000 × 700 to 1920 × 1080 meanwhile, the request is repeated for the larger box; otherwise
    // it is left alone.
    if (pendingRequest_ != 0 && !sharpening_) {
        // A picture still on its way for a smaller view is asked again for this
        // one: the newer request supersedes it, so it never holds back the sharp one.
        const QSize want = decodeTarget();
        if (pendingPath_ == path && (want.width() > pendingTarget_.width() || want.height() > pendingTarget_.height())) {
            pendingTarget_ = want;
            pendingRequest_ = loader_->request(path, want);
        }
        return;
    }
    // Pixels are requested only for the current file, and only when the canvas really holds that
    // file.
    if (!canvas_->hasImage() || shownPath_.empty() || path != shownPath_)
        return;
    const QSize full = canvas_->pixelSize();
    const QSize held = canvas_->heldSize();
    // Width in device pixels at which the image is drawn, capped at its full width. For a 4000 ×
    // 3000 image at scale 0.5 on a screen of ratio 2, wanted is 4000; if 2000 are held, the box
    // becomes 4000 × 3001.
    const double wanted = std::min(1.0, canvas_->scale() * devicePixelRatioF()) * full.width();
    // Nothing is gained once the full width is held. The 5 % margin avoids a new decode for a tiny
    // zoom: with 2000 held, a wanted width of 2080 is below 2100 and is skipped.
    if (held.width() >= full.width() || wanted <= held.width() * 1.05)
        return;
    // A zoomed-in view asks for as many pixels as it draws (up to the whole image);
    // the rotation does not matter for the box, only the image's own proportions.
    const QSize box(int(std::ceil(wanted)), int(std::ceil(wanted * full.height() / std::max(1, full.width()))) + 1);
    // A sharper decode already on its way that is as large is left to finish.
    if (pendingRequest_ != 0 && pendingTarget_.width() >= box.width() && pendingTarget_.height() >= box.height())
        return;
    // These four fields describe one request and change together; imageDecoded() reads the flag to
    // choose its branch and compares the paths before replacing pixels.
    sharpening_ = true;
    pendingPath_ = shownPath_;
    pendingTarget_ = box;
    pendingRequest_ = loader_->request(shownPath_, box);
}

QString ViewerWindow::infoText() const { return info_->text(); }

void ViewerWindow::updateInfo()
{
    if (files_.empty())
        return;
    const std::string& path = files_[size_t(index_)];
    // The name is substituted last, so a "%1" inside a file name is not taken for a placeholder by
    // a later arg(). The position is shown from 1.
    QString text = QStringLiteral(" %1 / %2   %3").arg(index_ + 1).arg(files_.size()).arg(lastComponent(path));
    // While the previous picture is still on the canvas, its size and zoom must not appear beside
    // the new file's name.
    if (canvas_->hasImage() && shownPath_ == path && Media::isImage(path)) {
        const QSize size = canvas_->pixelSize();
        const double s = canvas_->scale();
        const QString zoom = canvas_->fit && s == 1 ? QStringLiteral("100 %")
                                                    : QString::number(std::lround(s * 100)) + QStringLiteral(" %");
        text += QStringLiteral("   %1 × %2   %3").arg(size.width()).arg(size.height()).arg(zoom);
    }
    text += QStringLiteral("   ") + Lang::text("H: help", "H : aide") + QLatin1Char(' ');
    info_->setText(text);
    // The text width changes with the file and zoom, so the label is resized and put back in the
    // bottom left corner each time.
    info_->adjustSize();
    info_->move(8, height() - 6 - info_->height());
    info_->raise();
}

void ViewerWindow::step(int delta)
{
    const int count = int(files_.size());
    // With a single file there is nowhere to go, and with none the modulo below would divide by
    // zero.
    if (count < 2)
        return;
    // C++ keeps the sign of a negative remainder, hence the added count: from 0 by -1 in 5 files,
    // (-1 + 5) % 5 = 4. From 4 by +1 it gives 0.
    index_ = ((index_ + delta) % count + count) % count;
    load();
}

// ---- Events

bool ViewerWindow::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // The filter sees every event of the application's main thread, so the cheap type test comes
    // first.
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride && type != QEvent::Wheel)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // A dialog or another viewer has a different window(), so its keys and wheel pass through
    // untouched. So do events for objects that are not widgets.
    if (!widget || widget->window() != this || closed_)
        return false;
    if (type == QEvent::ShortcutOverride) {
        // No shortcut of another window, nor an application-wide one, acts on a
        // key typed in the viewer: every key comes here as a key press.
        event->accept();
        return true;
    }
    if (type == QEvent::Wheel)
        return handleWheel(widget, static_cast<QWheelEvent*>(event));
    // True stops the key here; false lets it go on to the widget that was to receive it.
    return handleKey(static_cast<QKeyEvent*>(event));
}

bool ViewerWindow::handleWheel(QWidget* receiver, QWheelEvent* event)
{
    // Over a sound or a video the wheel is left to the widget under the pointer.
    if (!currentIsImage())
        return false;
    // Devices that report pixels use them; others use angle units, where 120 is one notch and
    // gives dy = 1.
    const bool precise = !event->pixelDelta().isNull();
    const double dy = precise ? event->pixelDelta().y() : event->angleDelta().y() / 120.0;
    if (event->modifiers() & Qt::ControlModifier) {
        // One notch up zooms by 1.1, while 25 pixels on a precise device zoom by 1.25.
        const double factor = precise ? 1 + dy / 100 : 1 + dy / 10;
        // The event may have been sent to any child widget, so its position is converted to canvas
        // coordinates before it serves as the zoom's anchor.
        const QPointF at = canvas_->mapFrom(receiver, event->position());
        canvas_->setZoom(canvas_->scale() * factor, at);
        return true;
    }
    if (event->phase() == Qt::ScrollBegin)
        wheelAccum_ = 0;
    else
        wheelAccum_ += precise ? dy / 40 : dy;
    // Small movements add up until they make one notch or 40 pixels: four events of 30 angle units
    // step once. The sum then restarts from zero, so one event moves by at most one file.
    // Scrolling up goes to the previous file.
    if (std::abs(wheelAccum_) >= 1) {
        const int direction = wheelAccum_ > 0 ? -1 : 1;
        wheelAccum_ = 0;
        step(direction);
    }
    return true;
}

bool ViewerWindow::handleKey(QKeyEvent* event)
{
    const int key = event->key();
    const bool image = currentIsImage();
    // Requires a player, so while a media file is being checked, or after it was refused, Space
    // and the arrows step through the list instead.
    const bool media = player_ && !image;
    switch (key) {
    case Qt::Key_Space:
        if (media) {
            if (player_->isPlaying())
                player_->pause();
            else
                player_->play();
        } else {
            step(1);
        }
        return true;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        trashCurrent();
        return true;
    case Qt::Key_Escape:
        if (isFullScreen())
            showNormal();
        else
            close();
        return true;
    case Qt::Key_Home:
        index_ = 0;
        load();
        return true;
    case Qt::Key_End:
        index_ = int(files_.size()) - 1;
        load();
        return true;
    case Qt::Key_PageUp:
        step(-1);
        return true;
    case Qt::Key_PageDown:
        step(1);
        return true;
    case Qt::Key_F1:
        help();
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right: {
        // Positions are in milliseconds, so 10000 is ten seconds. Going left from 4000 gives
        // -6000, which is raised to 0.
        const int sign = key == Qt::Key_Left ? -1 : 1;
        if (!media)
            step(sign);
        else
            player_->setPosition(std::max<qint64>(0, player_->position() + sign * 10000));
        return true;
    }
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // Up raises the volume by a tenth within 0 to 1; for images it means the previous file,
        // hence the reversed sign in step().
        const int sign = key == Qt::Key_Up ? 1 : -1;
        if (!media)
            step(-sign);
        else
            player_->setVolume(std::clamp(player_->volume() + sign * 0.1, 0.0, 1.0));
        return true;
    }
    default:
        break;
    }

    // The keypad's digits and signs count as the same characters.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::ControlModifier) {
        if (key == Qt::Key_O) {
            if (!files_.empty())
                Platform::DesktopServices::instance().openUrl(FileUrls::url(files_[size_t(index_)]));
            return true;
        }
        if (key == Qt::Key_W) {
            close();
            return true;
        }
        return false;
    }
    // Shift is accepted because some keyboard layouts need it to type "+" or the digits.
    if (mods != Qt::NoModifier && mods != Qt::ShiftModifier)
        return false;
    // Matching the typed character rather than the key code follows the keyboard layout, and lower
    // case makes Caps Lock irrelevant.
    const QString ch = event->text().toLower();
    // The branches below write the canvas fields directly, so they must ask for the repaint and
    // report the change themselves. The callback refreshes the information line and calls
    // sharpen().
    auto zoomed = [this] {
        canvas_->update();
        if (canvas_->onZoomChanged)
            canvas_->onZoomChanged();
    };
    if (ch == QLatin1String("0")) {
        canvas_->fit = true;
        canvas_->offset = {};
        zoomed();
    } else if (ch == QLatin1String("1")) {
        canvas_->fit = false;
        canvas_->zoom = 1;
        canvas_->offset = {};
        zoomed();
    } else if (ch == QLatin1String("+") || ch == QLatin1String("=") || ch == QLatin1String("-")) {
        // Starts from the scale on screen, even in fit mode, so leaving the fit does not make the
        // image jump. From 1, "+" gives 1.25 and "-" then returns to 1.
        const double s = canvas_->scale();
        const double z = ch == QLatin1String("-") ? s / 1.25 : s * 1.25;
        canvas_->zoom = std::clamp(z, ImageCanvas::minZoom, ImageCanvas::maxZoom);
        canvas_->fit = false;
        zoomed();
    } else if (ch == QLatin1String("f")) {
        if (isFullScreen())
            showNormal();
        else
            showFullScreen();
    } else if (ch == QLatin1String("r")) {
        canvas_->rotation = (canvas_->rotation + 1) % 4;
        canvas_->update();
    } else if (ch == QLatin1String("l")) {
        // Three quarter turns one way equal one the other way, and adding 3 keeps the value within
        // 0 to 3: from 0 it becomes 3.
        canvas_->rotation = (canvas_->rotation + 3) % 4;
        canvas_->update();
    } else if (ch == QLatin1String("m")) {
        if (player_)
            player_->setMuted(!player_->isMuted());
    } else if (ch == QLatin1String("h")) {
        help();
    } else {
        return false;
    }
    return true;
}

// ---- Trash and help

void ViewerWindow::trashCurrent()
{
    // One move at a time: a repeated key press while the worker runs is ignored.
    if (files_.empty() || trashing_)
        return;
    trashing_ = true;
    // Copied because the user may step to another file before the move ends, and the worker must
    // not read the window's fields.
    const std::string path = files_[size_t(index_)];
    // A sound or a video playing from the file lets go of it first.
    if (player_ && !currentIsImage())
        player_->pause();
    Background::run(
        this,
        [path] {
            const bool moved = Platform::DesktopServices::instance().moveToTrash(path);
            // The cached sizes are dropped only if the file really left its place.
            if (moved)
                DirSizes::invalidate(path);
            return moved;
        },
        [this, path](bool moved) {
            trashing_ = false;
            if (!moved) {
                Platform::DesktopServices::instance().beep();
                return;
            }
            if (onDeleted_)
                onDeleted_(path);
            // Searched again by path, since the index may have changed while the worker ran.
            const auto at = std::find(files_.begin(), files_.end(), path);
            if (at == files_.end())
                return;
            const int removed = int(at - files_.begin());
            files_.erase(at);
            // Removing entry 2 while entry 5 is current moves that file to 4, so the index follows
            // it. If the current entry itself goes, the index stays and now names the next file.
            if (removed < index_)
                --index_;
            if (files_.empty()) {
                close();
                return;
            }
            load();
        });
}

QString ViewerWindow::helpText()
{
    return Lang::text(
        "← → ↑ ↓, wheel, Space  next / previous\n"
        "Home / End  first / last\n"
        "Ctrl + wheel, pinch, + / -  zoom (drag to move)\n"
        "0  fit to window      1  actual size\n"
        "F  full screen      R / L  rotate (display only)\n"
        "Backspace  move to Trash      Ctrl+O  open with the default app\n"
        "Esc  close\n\n"
        "Video and sound: Space play / pause, ← → 10 s, ↑ ↓ volume, M mute, PgUp / PgDn file",
        "← → ↑ ↓, molette, Espace  suivante / précédente\n"
        "Début / Fin  première / dernière\n"
        "Ctrl + molette, pincement, + / -  zoom (glisser pour déplacer)\n"
        "0  ajuster à la fenêtre      1  taille réelle\n"
        "F  plein écran      R / L  rotation (affichage seulement)\n"
        "Retour arrière  mettre à la corbeille      Ctrl+O  ouvrir avec l'appli par défaut\n"
        "Échap  fermer\n\n"
        "Vidéo et son : Espace lecture / pause, ← → 10 s, ↑ ↓ volume, M muet, PgPréc / PgSuiv fichier");
}

void ViewerWindow::help()
{
    Platform::AlertRequest request;
    request.style = Platform::AlertRequest::Style::informational;
    request.message = Lang::text("Viewer", "Visionneuse");
    request.details = helpText();
    request.buttons = {QStringLiteral("OK")};
    Platform::DialogService::instance().ask(request);
}
