#include "terminal/TerminalView.h"

#include "core/Lang.h"
#include "terminal/TermKeys.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPaintEvent>
#include <QPainter>
#include <QTextLayout>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <sys/ioctl.h>
#include <termios.h>

namespace {

// Shortest time between two redraws while output streams in: a flood of
// output is drawn about 60 times a second instead of once per read.
constexpr int redrawInterval = 16;

// Output is fed to the screen in slices between turns of the event loop, so a
// stream of costly sequences never keeps keys and redraws waiting: each turn
// feeds for about this long, then lets the loop run.
constexpr qint64 feedBudgetNs = 4'000'000;
// Reading from the program pauses while this much output waits to be fed, so
// a program that writes faster than the screen takes it costs bounded memory.
constexpr size_t backlogLimit = size_t(1) << 20;

const std::array<QRgb, 256>& colourTable()
{
    static const std::array<QRgb, 256> table = [] {
        std::array<QRgb, 256> t{};
        const int basic[16][3] = {{0, 0, 0},       {205, 49, 49},   {13, 188, 121},  {229, 229, 16},
                                  {36, 114, 200},  {188, 63, 188},  {17, 168, 205},  {229, 229, 229},
                                  {102, 102, 102}, {241, 76, 76},   {35, 209, 139},  {245, 245, 67},
                                  {59, 142, 234},  {214, 112, 214}, {41, 184, 219},  {255, 255, 255}};
        for (int i = 0; i < 16; ++i)
            t[size_t(i)] = qRgb(basic[i][0], basic[i][1], basic[i][2]);
        const int level[6] = {0, 95, 135, 175, 215, 255};
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    t[size_t(16 + 36 * r + 6 * g + b)] = qRgb(level[r], level[g], level[b]);
        for (int k = 0; k < 24; ++k)
            t[size_t(232 + k)] = qRgb(8 + 10 * k, 8 + 10 * k, 8 + 10 * k);
        return t;
    }();
    return table;
}

QString closeKeyText()
{
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W).toString(QKeySequence::NativeText);
}

std::string utf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

Qt::KeyboardModifiers plainModifiers(const QKeyEvent* key)
{
    return key->modifiers() & ~Qt::KeypadModifier;
}

} // namespace

QColor TerminalView::defaultFg() { return QColor::fromRgbF(0.85f, 0.85f, 0.85f); }
QColor TerminalView::defaultBg() { return QColor::fromRgbF(0.08f, 0.08f, 0.09f); }

QString TerminalView::endText()
{
    return Lang::en() ? QStringLiteral("[Session ended — Return or %1 to close]").arg(closeKeyText())
                      : QStringLiteral("[Session terminée — Entrée ou %1 pour fermer]").arg(closeKeyText());
}

QString TerminalView::cantStartText() { return Lang::text("Can't start ", "Impossible de lancer "); }

QColor TerminalView::color(int32_t value, bool bold, bool foreground)
{
    if (value < 0)
        return foreground ? defaultFg() : defaultBg();
    if (value & 0x1000000)
        return QColor((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
    int index = value;
    if (bold && foreground && index < 8)
        index += 8;
    return QColor(colourTable()[size_t(std::min(index, 255))]);
}

QSize TerminalView::gridFor(QSizeF size, double cw, double ch)
{
    const int cols = std::max(10, int((size.width() - 8) / cw));
    const int rows = std::max(4, int((size.height() - 6) / ch));
    return QSize(cols, rows);
}

void TerminalView::FaceCache::load(const QFont& f)
{
    font = f;
    raw = QRawFont::fromFont(font);
    for (char32_t c = 0; c < 128; ++c)
        ascii[c] = c > U' ' && c < 127 ? lookup(c) : 0;
}

TerminalView::Shape TerminalView::FaceCache::shape(const QString& text) const
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    Shape out;
    if (!line.isValid())
        return out;
    const QPointF toBaseline(0, -line.ascent());
    for (QGlyphRun run : layout.glyphRuns()) {
        QList<QPointF> positions = run.positions();
        for (QPointF& p : positions)
            p += toBaseline;
        run.setPositions(positions);
        out.runs.append(run);
    }
    return out;
}

quint32 TerminalView::FaceCache::lookup(char32_t ch) const
{
    if (!raw.isValid())
        return 0;
    const QString text = QString::fromUcs4(&ch, 1);
    quint32 indexes[2] = {0, 0};
    int count = 2;
    if (!raw.glyphIndexesForChars(text.constData(), int(text.size()), indexes, &count) || count != 1)
        return 0;
    return indexes[0];
}

TerminalView::FaceCache& TerminalView::face(bool bold)
{
    if (!bold)
        return regular_;
    if (!bold_) {
        QFont heavy = regular_.font;
        heavy.setBold(true);
        bold_ = std::make_unique<FaceCache>();
        bold_->load(heavy);
    }
    return *bold_;
}

TerminalView::TerminalView(const std::vector<std::string>& argv, const std::string& cwd,
                           const std::string& fallbackCwd, QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::IBeamCursor);
    resize(640, 400);

    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    regular_.load(font);
    const QFontMetricsF metrics(regular_.font);
    cw_ = metrics.horizontalAdvance(QLatin1Char('M'));
    if (cw_ <= 0)
        cw_ = 7;
    ascent_ = metrics.ascent();
    ch_ = std::ceil(metrics.ascent() + metrics.descent() + std::max<qreal>(0, metrics.leading())) + 1;

    feedTimer_ = new QTimer(this);
    feedTimer_->setSingleShot(true);
    feedTimer_->setInterval(0);
    connect(feedTimer_, &QTimer::timeout, this, [this] { feedSome(); });

    redraw_ = new QTimer(this);
    redraw_->setSingleShot(true);
    connect(redraw_, &QTimer::timeout, this, [this] {
        lastDraw_.start();
        redrawChanged();
    });

    screen.reply = [this](std::string_view answer) {
        if (pty)
            pty->write(answer);
    };

    for (size_t i = 0; i < argv.size(); ++i)
        command_ += (i ? " " : "") + argv[i];
    pty = Pty::start(argv, cwd, 24, 80, fallbackCwd);
    if (!pty) {
        cannotStart();
        return;
    }
    pty->onData = [this](std::string_view bytes) { received(bytes); };
    pty->onExit = [this] { ended(); };
}

TerminalView::~TerminalView() = default;  // the Pty closes itself

void TerminalView::received(std::string_view bytes)
{
    backlog_.append(bytes);
    if (pty && backlog_.size() - backlogDone_ >= backlogLimit)
        pty->setReading(false);
    if (!feedTimer_->isActive())
        feedSome();
}

// Feeds waiting output for one time budget, in order, and comes back in the
// next turn of the event loop for the rest.
void TerminalView::feedSome()
{
    QElapsedTimer clock;
    clock.start();
    size_t fed = 0;
    const auto turnOver = [&](size_t bytes) {
        return feedTurnOver ? feedTurnOver(bytes) : clock.nsecsElapsed() >= feedBudgetNs;
    };
    // Output that costs more than its length (marks joined into clusters) is
    // weighed inside a slice as well, every few of its costly steps.
    screen.pause = [&](size_t taken) { return turnOver(fed + taken); };
    while (backlogDone_ < backlog_.size()) {
        const size_t n = std::min(feedSlice, backlog_.size() - backlogDone_);
        const size_t taken = screen.feed(std::string_view(backlog_).substr(backlogDone_, n));
        backlogDone_ += taken;
        fed += taken;
        if (taken < n || turnOver(fed))
            break;
    }
    screen.pause = nullptr;
    if (onFedTurn)
        onFedTurn(fed);
    if (backlogDone_ == backlog_.size()) {
        backlog_.clear();
        backlogDone_ = 0;
    } else if (backlogDone_ >= backlog_.size() / 2) {
        backlog_.erase(0, backlogDone_);
        backlogDone_ = 0;
    }
    scrollBack_ = 0;
    if (!screen.title().isEmpty() && onTitle)
        onTitle(screen.title());
    redrawSoon();

    const size_t waiting = backlog_.size() - backlogDone_;
    if (pty && waiting < backlogLimit / 2)
        pty->setReading(true);
    if (waiting != 0)
        feedTimer_->start();
    else if (endPending_)
        finish();
}

void TerminalView::cannotStart()
{
    screen.feed(utf8(cantStartText()) + command_ + "\r\n");
    exited_ = true;
    update();
}

void TerminalView::ended()
{
    // The end comes after the last output, also after what still waits to be fed.
    if (backlog_.size() != backlogDone_) {
        endPending_ = true;
        return;
    }
    finish();
}

void TerminalView::finish()
{
    endPending_ = false;
    if (pty && pty->execError() != 0) {
        // forkpty worked but the program is not there or not executable:
        // the same report as when nothing could be started.
        cannotStart();
        return;
    }
    exited_ = true;
    screen.feed("\r\n" + utf8(endText()) + "\r\n");
    update();
    if (onExit)
        onExit();
}

void TerminalView::redrawSoon()
{
    if (redraw_->isActive())
        return;
    // Typing is echoed at once; only a stream of output waits for the next frame.
    const qint64 since = lastDraw_.isValid() ? lastDraw_.elapsed() : redrawInterval;
    if (since >= redrawInterval) {
        lastDraw_.start();
        redrawChanged();
        return;
    }
    redraw_->start(int(redrawInterval - since));
}

void TerminalView::send(const std::string& bytes)
{
    if (bytes.empty())
        return;
    if (pty)
        pty->write(bytes);
    scrollBack_ = 0;
}

// ---- Input

bool TerminalView::claims(const QKeyEvent* key) const
{
    if (exited_)
        return false;
    const Qt::KeyboardModifiers mods = plainModifiers(key);
    if (mods & Qt::MetaModifier)
        return false;
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && (key->key() == Qt::Key_T || key->key() == Qt::Key_W))
        return false;  // the window's: a new session, closing the session
    return true;
}

bool TerminalView::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (claims(key)) {
            key->accept();
            return true;
        }
        break;
    }
    case QEvent::KeyPress: {
        // Straight to the key handler: QWidget would take Tab and Shift+Tab
        // to move the focus.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::event(event);
}

// Ctrl+Shift+C, V and K; false for every other key.
bool TerminalView::command(const QKeyEvent* key)
{
    if (plainModifiers(key) != (Qt::ControlModifier | Qt::ShiftModifier))
        return false;
    switch (key->key()) {
    case Qt::Key_C:
        QApplication::clipboard()->setText(screen.text());
        return true;
    case Qt::Key_V: {
        const QString text = QApplication::clipboard()->text();
        if (text.isEmpty())
            return false;
        if (pty)
            pty->write(TermKeys::pasteBytes(text, screen.bracketedPaste()));
        return true;
    }
    case Qt::Key_K:
        screen.clearHistory();
        scrollBack_ = 0;
        update();
        return true;
    default:
        return false;
    }
}

void TerminalView::keyPressEvent(QKeyEvent* event)
{
    if (exited_) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            if (auto close = onClose)
                close();
        }
        event->accept();
        return;
    }
    if (plainModifiers(event) == (Qt::ControlModifier | Qt::ShiftModifier)
        && (event->key() == Qt::Key_C || event->key() == Qt::Key_V || event->key() == Qt::Key_K)) {
        if (command(event))
            event->accept();
        else
            event->ignore();  // a clipboard without text: the key is not ours
        return;
    }
    send(TermKeys::forKey(event->key(), plainModifiers(event), event->text(), screen.appCursor()));
    event->accept();
}

void TerminalView::inputMethodEvent(QInputMethodEvent* event)
{
    if (!exited_ && !event->commitString().isEmpty())
        send(utf8(event->commitString()));
    event->accept();
}

QVariant TerminalView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return !exited_;
    case Qt::ImCursorRectangle:
        return QRectF(screen.x() * cw_ + 4, screen.y() * ch_ + 3, cw_, ch_).toAlignedRect();
    case Qt::ImFont:
        return regular_.font;
    default:
        return QWidget::inputMethodQuery(query);
    }
}

void TerminalView::wheelEvent(QWheelEvent* event)
{
    const double lines = !event->pixelDelta().isNull() ? event->pixelDelta().y() / ch_
                                                       : event->angleDelta().y() / 120.0 * 3;
    const int step = int(std::lround(lines));
    scrollBack_ = std::clamp(scrollBack_ + step, 0, int(screen.history().size()));
    update();
    event->accept();
}

void TerminalView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

void TerminalView::focusInEvent(QFocusEvent* event)
{
    update();
    QWidget::focusInEvent(event);
}

void TerminalView::focusOutEvent(QFocusEvent* event)
{
    update();
    QWidget::focusOutEvent(event);
}

// ---- Layout

void TerminalView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QSize grid = gridFor(QSizeF(size()), cw_, ch_);
    if (grid.width() == screen.cols() && grid.height() == screen.rows())
        return;
    screen.resize(grid.height(), grid.width());
    if (pty && pty->master() >= 0) {
        // The kernel tells the program (SIGWINCH).
        winsize ws{};
        ws.ws_row = static_cast<unsigned short>(std::min(grid.height(), 65535));
        ws.ws_col = static_cast<unsigned short>(std::min(grid.width(), 65535));
        ioctl(pty->master(), TIOCSWINSZ, &ws);
    }
    update();
}

// ---- Drawing

namespace {

// At most this many entries are kept in a face's caches; beyond it they start again.
constexpr size_t glyphCacheLimit = 1 << 16;
constexpr size_t shapeCacheLimit = 1 << 13;
// A frame also stops taking new characters after this much time (the count
// above bounds it where the clock does not), and while output streams in it
// stops drawing rows.
constexpr qint64 frameBudgetNs = 6'000'000;

} // namespace

bool TerminalView::FrameWork::takeNew()
{
    // The clock is read before each new character, not only between rows: a
    // row may hold many, each shaped through the fallback fonts. The first one
    // is always taken, or a frame that spent its time before any (a busy
    // machine) would leave the same characters to every frame after it.
    if (!closed && report.newCharacters > 0 && timeSpent && timeSpent())
        closed = true;
    if (closed || report.newCharacters >= newCharactersPerFrame) {
        ++report.deferred;
        return false;
    }
    ++report.newCharacters;
    return true;
}

const TermScreen::Line* TerminalView::shownLine(int r) const
{
    const auto& history = screen.history();
    const auto& lines = screen.lines();
    const int historyCount = int(history.size());
    const int index = std::max(0, historyCount - scrollBack_) + r;
    if (index < historyCount)
        return &history[size_t(index)];
    if (index - historyCount < int(lines.size()))
        return &lines[size_t(index - historyCount)];
    return nullptr;
}

QRect TerminalView::rowRect(int r) const
{
    const double top = r * ch_ + 3;
    const int y0 = int(std::floor(top));
    return QRect(0, y0, width(), int(std::ceil(top + ch_)) - y0);
}

TerminalView::CursorMark TerminalView::cursorMark() const
{
    if (!screen.cursorVisible() || scrollBack_ != 0 || exited_)
        return {};
    const auto& row = screen.lines()[size_t(screen.y())];
    const int x = screen.x();
    const bool wide = x + 1 < int(row.size()) && row[size_t(x) + 1].ch == TermScreen::Cell::wideTail;
    return {x, screen.y(), wide ? 2 : 1, hasFocus()};
}

void TerminalView::redrawChanged()
{
    if (drawnClusters_ != screen.clusters().generation() || int(drawn_.size()) != screen.rows()) {
        update();
        return;
    }
    QRegion changed;
    for (int r = 0; r < screen.rows(); ++r) {
        const DrawnRow& was = drawn_[size_t(r)];
        const TermScreen::Line* now = shownLine(r);
        if (!was.complete || !(now ? was.cells == *now : was.cells.empty()))
            changed += rowRect(r);
    }
    const CursorMark cursor = cursorMark();
    if (!(cursor == drawnCursor_)) {
        if (drawnCursor_.y >= 0)
            changed += rowRect(drawnCursor_.y);
        if (cursor.y >= 0)
            changed += rowRect(cursor.y);
    }
    if (!changed.isEmpty())
        update(changed);
}

TerminalView::GlyphBatch& TerminalView::batchFor(const QRawFont& font)
{
    for (GlyphBatch& batch : batches_)
        if (batch.font == font)
            return batch;
    batches_.push_back(GlyphBatch{font, {}, {}});
    return batches_.back();
}

void TerminalView::drawLine(QPainter& painter, const TermScreen::Line& line, double top, FrameWork& work)
{
    const size_t n = line.size();
    const double baseline = top + ascent_;
    size_t start = 0;
    while (start < n) {
        const TermScreen::Attr& attr = line[start].a;
        size_t end = start + 1;
        while (end < n && line[end].a == attr)
            ++end;

        QColor fg = color(attr.fg, attr.bold, true);
        QColor bg = color(attr.bg, false, false);
        if (attr.inverse)
            std::swap(fg, bg);
        if (bg != defaultBg())
            painter.fillRect(QRectF(4 + double(start) * cw_, top, double(end - start) * cw_, ch_), bg);

        FaceCache& f = face(attr.bold);
        batches_.resize(1);
        batches_[0].font = f.raw;
        for (GlyphBatch& batch : batches_) {
            batch.glyphs.clear();
            batch.positions.clear();
        }
        for (size_t k = start; k < end; ++k) {
            const char32_t c = line[k].ch;
            if (c == U' ' || c == TermScreen::Cell::wideTail)
                continue;  // the right half of a wide character was drawn with its left
            const double x = 4 + double(k) * cw_;
            const bool wide = k + 1 < n && line[k + 1].ch == TermScreen::Cell::wideTail;
            quint32 g = 0;
            bool known = true;
            if (c < 128) {
                g = f.ascii[c];
            } else if (!TermClusters::isCluster(c)) {
                if (auto found = f.glyphs.find(c); found != f.glyphs.end()) {
                    g = found->second;
                } else if (work.takeNew()) {
                    if (f.glyphs.size() >= glyphCacheLimit)
                        f.glyphs.clear();
                    g = f.lookup(c);
                    f.glyphs.emplace(c, g);
                    known = false;
                } else {
                    continue;
                }
            }
            if (g != 0) {
                batches_[0].glyphs.append(g);
                batches_[0].positions.append(QPointF(x, baseline));
            } else {
                // Not in the terminal font, or a character with joined marks:
                // the platform's fallback finds a font and shapes it, once.
                QString text;
                screen.clusters().append(c, text);
                auto found = f.shapes.constFind(text);
                if (found == f.shapes.constEnd()) {
                    if (known && !work.takeNew())
                        continue;
                    if (size_t(f.shapes.size()) >= shapeCacheLimit)
                        f.shapes.clear();
                    found = f.shapes.insert(text, f.shape(text));
                    ++work.report.fallbackCharacters;
                }
                for (const QGlyphRun& run : found->runs) {
                    GlyphBatch& batch = batchFor(run.rawFont());
                    batch.glyphs.append(run.glyphIndexes());
                    for (const QPointF& p : run.positions())
                        batch.positions.append(p + QPointF(x, baseline));
                }
            }
            if (attr.underline)
                painter.fillRect(QRectF(x, baseline + 1, wide ? 2 * cw_ : cw_, 1), fg);
        }
        painter.setPen(fg);
        for (const GlyphBatch& batch : batches_) {
            if (batch.glyphs.isEmpty())
                continue;
            QGlyphRun run;
            run.setRawFont(batch.font);
            run.setGlyphIndexes(batch.glyphs);
            run.setPositions(batch.positions);
            painter.drawGlyphRun(QPointF(0, 0), run);
        }
        start = end;
    }
}

void TerminalView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRegion region = event->region();
    const int rows = screen.rows();
    // The margins are filled at once, each row as it is drawn: a row left for
    // the next frame keeps what it shows.
    const QRect rowsArea(QPoint(0, rowRect(0).top()), QPoint(width() - 1, rowRect(rows - 1).bottom()));
    for (const QRect& rect : region.subtracted(rowsArea))
        painter.fillRect(rect, defaultBg());

    QElapsedTimer clock;
    clock.start();
    FrameWork work;
    work.timeSpent = [&] { return frameTimeSpent ? frameTimeSpent() : clock.nsecsElapsed() >= frameBudgetNs; };
    drawn_.resize(size_t(rows));
    std::vector<bool> painted(size_t(rows), false);
    // While output streams in, a frame draws rows for about its budget and
    // leaves the others to the next frame, which begins with them; at rest
    // every row asked for is drawn.
    const bool streaming = backlogDone_ < backlog_.size();
    const int start = streaming && resumeRow_ < rows ? resumeRow_ : 0;
    int resumeAt = -1;
    bool everyRow = true;
    for (int i = 0; i < rows; ++i) {
        const int r = (start + i) % rows;
        const QRect rect = rowRect(r);
        if (!region.intersects(rect)) {
            everyRow = false;
            continue;
        }
        if (streaming && work.report.rowsDrawn > 0 && work.timeSpent()) {
            everyRow = false;
            drawn_[size_t(r)].complete = false;
            ++work.report.deferred;
            if (resumeAt < 0)
                resumeAt = r;
            continue;
        }
        for (const QRect& part : region.intersected(rect))
            painter.fillRect(part, defaultBg());
        const double top = r * ch_ + 3;
        const TermScreen::Line* line = shownLine(r);
        const int deferredBefore = work.report.deferred;
        if (line)
            drawLine(painter, *line, top, work);
        DrawnRow& drawn = drawn_[size_t(r)];
        drawn.cells = line ? *line : TermLine();
        drawn.complete = work.report.deferred == deferredBefore;
        painted[size_t(r)] = true;
        ++work.report.rowsDrawn;
    }
    resumeRow_ = std::max(resumeAt, 0);
    // Rows left as they were may show clusters whose codes now name others,
    // so the table's generation counts as drawn only once every row was.
    if (everyRow)
        drawnClusters_ = screen.clusters().generation();
    const auto wasPainted = [&](int r) { return r >= 0 && r < rows && painted[size_t(r)]; };

    const CursorMark cursor = cursorMark();
    if (wasPainted(cursor.y)) {
        // On a wide character the cursor covers both of its cells.
        const QRectF cell(cursor.x * cw_ + 4, cursor.y * ch_ + 3, cursor.width * cw_, ch_);
        QColor shade = QColor::fromRgbF(0.9f, 0.9f, 0.9f);
        if (cursor.focus) {
            shade.setAlphaF(0.7f);
            painter.fillRect(cell, shade);
        } else {
            shade.setAlphaF(0.3f);
            painter.setPen(QPen(shade, 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(cell.adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }
    // The cursor drawn before is gone once its row was painted again; one
    // that is still on screen is kept in mind so the next frame clears it.
    if (drawnCursor_.y < 0 || wasPainted(drawnCursor_.y))
        drawnCursor_ = cursor.y < 0 || wasPainted(cursor.y) ? cursor : CursorMark{};

    if (work.report.deferred > 0 && !redraw_->isActive())
        redraw_->start(redrawInterval);
    if (onFrame)
        onFrame(work.report);
}
