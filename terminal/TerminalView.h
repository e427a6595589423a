#pragma once

#include "terminal/Pty.h"
#include "terminal/TermScreen.h"

#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QRawFont>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class QTimer;

// The on-screen terminal: runs one program on a pseudo-terminal, feeds its
// output to a TermScreen, draws the screen and its scroll-back, and turns
// keys, pastes and input-method text into what the program reads. All of the
// interpretation is the screen's; this class only draws it and forwards input.
//
// The view claims every plain, Shift, Ctrl and Alt key before the window's
// shortcuts see it, so that control characters reach the program; its own
// commands are Ctrl+Shift+C (copy the history and screen), Ctrl+Shift+V
// (paste) and Ctrl+Shift+K (clear the history). Ctrl+Shift+T and Ctrl+Shift+W
// stay the window's. Tab never moves the focus away.
class TerminalView : public QWidget {
    Q_OBJECT
public:
    // Starts argv (the program's path first) in `cwd` at once, on a screen of
    // 24 × 80; `fallbackCwd` is entered when `cwd` cannot be. When the program
    // cannot be started (also when it cannot be executed) the screen says so
    // and the view is exited.
    TerminalView(const std::vector<std::string>& argv, const std::string& cwd, const std::string& fallbackCwd = {},
                 QWidget* parent = nullptr);
    ~TerminalView() override;

    TermScreen screen{24, 80};
    // The host may close it (Pty::close) and reset it when it ends the session.
    std::unique_ptr<Pty> pty;

    // The program's title, after every chunk of output while it is not empty.
    std::function<void(const QString&)> onTitle;
    // Once, after the end message is on the screen (not for a program that
    // could not be started).
    std::function<void()> onExit;
    // Return or keypad Enter in an ended session; the view never closes itself.
    std::function<void()> onClose;

    // Output waiting to be fed is fed in slices of at most `feedSlice` bytes;
    // a turn of the event loop feeds slices until `feedTurnOver`, given the
    // bytes fed so far in this turn, says the turn has had its share. It is
    // also asked inside a slice every few costly steps (TermScreen::pause), so
    // a slice of costly output ends early. Unset, the share is about 4 ms of
    // the thread's time. `onFedTurn` hears how many bytes each turn fed.
    static constexpr size_t feedSlice = 4096;
    std::function<bool(size_t fedThisTurn)> feedTurnOver;
    std::function<void(size_t fedThisTurn)> onFedTurn;

    // What one frame drew. A character drawn for the first time costs a look-up
    // and a rasterised glyph, and one the terminal font lacks also a search
    // through the fallback fonts and shaping; a frame takes at most
    // `newCharactersPerFrame` such characters and leaves the rest, with their
    // rows, to the next frame, so no output can make one frame long; while
    // output streams in, rows left once the frame's time is spent wait for the
    // next frame too. Rows whose cells did not change since they were drawn
    // are not drawn again.
    struct FrameReport {
        int rowsDrawn = 0;
        int newCharacters = 0;       // drawn for the first time
        int fallbackCharacters = 0;  // of those, shaped through the fallback fonts
        int deferred = 0;            // characters and rows left for a later frame
    };
    static constexpr int newCharactersPerFrame = 24;
    std::function<void(const FrameReport&)> onFrame;
    // Whether the frame under way has spent its time; unset, its clock says.
    // A frame always takes one new character and draws one row whatever it
    // says, so a machine too busy for any budget still sees the screen fill.
    std::function<bool()> frameTimeSpent;

    bool exited() const { return exited_; }
    int scrollBack() const { return scrollBack_; }
    double cellWidth() const { return cw_; }
    double cellHeight() const { return ch_; }

    // The colour of an attribute value: negative is the default, a value with
    // the 0x1000000 bit is direct RGB, else a palette index (bold brightens
    // the eight basic foreground colours).
    static QColor color(int32_t value, bool bold, bool foreground);
    static QColor defaultFg();
    static QColor defaultBg();
    // Columns and rows for a view size: 4 pixels of margin left and right, 3
    // above and below, at least 10 columns and 4 rows.
    static QSize gridFor(QSizeF size, double cw, double ch);

    static QString endText();
    static QString cantStartText();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

private:
    // How a character or cluster the terminal font lacks is drawn: glyph runs
    // in the fonts the platform's fallback chose, placed from the cell's left
    // edge on the baseline.
    struct Shape {
        QList<QGlyphRun> runs;
    };
    struct FaceCache {
        QFont font;
        QRawFont raw;
        std::array<quint32, 128> ascii{};
        // Characters drawn before: their glyph in the terminal font, 0 for none.
        std::unordered_map<char32_t, quint32> glyphs;
        // Characters and clusters the terminal font lacks, by their text.
        QHash<QString, Shape> shapes;
        void load(const QFont& f);
        quint32 lookup(char32_t ch) const;
        Shape shape(const QString& text) const;
    };
    // Glyphs of one font gathered for one draw call.
    struct GlyphBatch {
        QRawFont font;
        QList<quint32> glyphs;
        QList<QPointF> positions;
    };
    // The work one frame may still do.
    struct FrameWork {
        FrameReport report;
        std::function<bool()> timeSpent;  // the frame's time is spent
        bool closed = false;  // the frame's time for new characters is spent
        bool takeNew();
    };
    // What a row of the view shows now.
    struct DrawnRow {
        TermLine cells;
        bool complete = false;  // false: never drawn, or some characters were left out
    };
    struct CursorMark {
        int x = -1;
        int y = -1;
        int width = 0;
        bool focus = false;
        bool operator==(const CursorMark&) const = default;
    };

    void received(std::string_view bytes);
    void feedSome();
    void ended();
    void finish();
    void cannotStart();
    void send(const std::string& bytes);
    bool claims(const QKeyEvent* key) const;
    bool command(const QKeyEvent* key);
    void redrawSoon();
    // Asks for the rows whose cells changed since they were drawn, and those
    // the cursor left or reached.
    void redrawChanged();
    // The line shown in row r (history while scrolled back), or null.
    const TermScreen::Line* shownLine(int r) const;
    QRect rowRect(int r) const;
    CursorMark cursorMark() const;
    void drawLine(QPainter& painter, const TermScreen::Line& line, double top, FrameWork& work);
    GlyphBatch& batchFor(const QRawFont& font);
    FaceCache& face(bool bold);

    FaceCache regular_;
    std::unique_ptr<FaceCache> bold_;  // made on first use
    double cw_ = 7;
    double ch_ = 15;
    double ascent_ = 11;
    int scrollBack_ = 0;
    bool exited_ = false;
    std::string command_;  // the arguments joined with spaces
    QTimer* redraw_ = nullptr;
    QTimer* feedTimer_ = nullptr;
    std::string backlog_;     // output read from the program, not yet fed to the screen
    size_t backlogDone_ = 0;  // how much of backlog_ has been fed
    bool endPending_ = false;  // the program has ended; its end is shown once the backlog is fed
    QElapsedTimer lastDraw_;
    std::vector<GlyphBatch> batches_;  // reused by drawLine; the first is the terminal font's
    std::vector<DrawnRow> drawn_;
    CursorMark drawnCursor_;
    uint64_t drawnClusters_ = 0;  // the cluster table's generation when the rows were drawn
    int resumeRow_ = 0;           // where the next frame begins, after one that left rows
};
