#pragma once

#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ImageCanvas;
class ImageLoader;
class MediaPlayback;
class PlayerView;
class QLabel;
class QWheelEvent;
class QKeyEvent;
namespace ImageDecode { struct Result; }

// The built-in viewer: one file of a list at a time, images on the canvas,
// sounds and videos in the player view, an information line, keys and the wheel
// to step, zoom, rotate, seek and trash. Each `show` opens a window of its own,
// kept alive until it closes.
class ViewerWindow : public QWidget {
    Q_OBJECT
public:
    using Deleted = std::function<void(const std::string&)>;

    // Opens a viewer over `files` at `start`; nothing (nullptr) when `start` is not in the list.
    static ViewerWindow* show(const std::vector<std::string>& files, const std::string& start, Deleted onDeleted = {});
    // The viewers whose window is open, oldest first.
    static const std::vector<ViewerWindow*>& openViewers();
    // Makes the player of each sound or video (tests put a stand-in here).
    static inline std::function<MediaPlayback*(QObject* parent)> playerFactory;

    ~ViewerWindow() override;

    const std::vector<std::string>& files() const { return files_; }
    int index() const { return index_; }
    ImageCanvas* canvas() const { return canvas_; }
    // Built with the first sound or video shown; none before.
    PlayerView* playerView() const { return playerView_; }
    MediaPlayback* player() const { return player_; }
    QString infoText() const;
    // The help box's text, in the interface language.
    static QString helpText();
    // True while the current image is still being decoded.
    bool decoding() const;
    // True while the current sound or video is being checked, or waits for the
    // media library to start, before it plays.
    bool checkingMedia() const { return checkingMedia_; }
    // The notice shown instead of a file that is not played.
    QLabel* refusal() const { return refusal_; }

signals:
    // The current image is on the canvas (or could not be read).
    void imageShown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    ViewerWindow(std::vector<std::string> files, int index);

    void load();
    void updateInfo();
    void step(int delta);
    bool handleKey(QKeyEvent* event);
    bool handleWheel(QWidget* receiver, QWheelEvent* event);
    void trashCurrent();
    void help();
    void stopPlayer();
    bool currentIsImage() const;
    void imageDecoded(quint64 request, const ImageDecode::Result& result);
    void mediaChecked(quint64 generation, bool allowed);
    void startPlayer(quint64 generation);
    void buildPlayerView();
    // Asks for a sharper decode when the image is drawn larger than the pixels held.
    void sharpen();
    QSize decodeTarget() const;

    std::vector<std::string> files_;
    int index_ = 0;
    ImageCanvas* canvas_;
    PlayerView* playerView_ = nullptr;
    QLabel* info_;
    QLabel* refusal_;
    ImageLoader* loader_;
    MediaPlayback* player_ = nullptr;
    double wheelAccum_ = 0;
    Deleted onDeleted_;
    std::string shownPath_;   // the file whose image the canvas holds
    std::string pendingPath_; // the file of the latest decode request
    quint64 pendingRequest_ = 0;
    QSize pendingTarget_; // the box the latest decode request was made for
    bool sharpening_ = false;
    quint64 mediaGeneration_ = 0; // the latest container check; older answers are dropped
    bool checkingMedia_ = false;
    bool trashing_ = false;
    bool closed_ = false;
};
