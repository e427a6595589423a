/*
 * Lays out the player's strip and keeps it in step with a PlinkarLink. The constructor builds the
 * parts once, and update() then rewrites their text, icon, colour and visibility from the link.
 * Data flows one way: the buttons just run the functions given to the constructor, and their
 * effect is seen at a later update(). The mouse handlers share pressed_ and pressAt_ to tell a
 * window drag from a double-click.
 */
#include "app/extras/TitleStrip.h"

#include "app/extras/PlinkarLink.h"
#include "app/extras/ScrollingLabel.h"
#include "core/Lang.h"
#include "core/VisibleText.h"
#include "platform/ThemeIcon.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <algorithm>
#include <QStyle>
#include <QToolButton>
#include <QWindow>
#include <tuple>

namespace {

// Theme icons standing for the player's symbols: one-colour shapes drawn in
// the palette's text colour, or the style's own media pictures without an icon theme.
QIcon symbolIcon(const QString& symbol)
{
    // Each row holds the symbol's name, the theme icon's name and the style picture used as
    // fallback. "playpause.fill" and "play.fill" give the same picture, and a name not listed
    // gives an empty icon.
    static const std::tuple<const char*, const char*, QStyle::StandardPixmap> names[] = {
        {"backward.fill", "media-skip-backward-symbolic", QStyle::SP_MediaSkipBackward},
        {"forward.fill", "media-skip-forward-symbolic", QStyle::SP_MediaSkipForward},
        {"play.fill", "media-playback-start-symbolic", QStyle::SP_MediaPlay},
        {"pause.fill", "media-playback-pause-symbolic", QStyle::SP_MediaPause},
        {"playpause.fill", "media-playback-start-symbolic", QStyle::SP_MediaPlay},
    };
    for (const auto& [name, theme, pixmap] : names)
        if (symbol == QLatin1String(name))
            return Platform::themeIcon(QLatin1String(theme), QApplication::style()->standardIcon(pixmap));
    return {};
}

// Returns a button without a parent; adding it to the strip's layout gives it one. An empty action
// is allowed and makes a click do nothing.
QToolButton* makeButton(const QString& symbol, const QString& tip, std::function<void()> action)
{
    auto* button = new QToolButton;
    button->setAutoRaise(true);
    button->setIcon(symbolIcon(symbol));
    // A tooltip may be read as rich text, so it is escaped; the accessible name is given the plain
    // text.
    button->setToolTip(tip.toHtmlEscaped());
    button->setAccessibleName(tip);
    button->setFixedWidth(20);
    QObject::connect(button, &QToolButton::clicked, button, [action = std::move(action)] {
        if (action)
            action();
    });
    return button;
}

} // namespace

TitleStrip::TitleStrip(std::function<void()> previous, std::function<void()> playPause,
                       std::function<void()> next, QWidget* parent)
    : QWidget(parent)
{
    resize(560, 28);
    dot_ = new QWidget;
    dot_->setFixedSize(8, 8);
    // Lets the dot paint the background that update() sets through its style sheet.
    dot_->setAttribute(Qt::WA_StyledBackground);
    now_ = new QLabel;
    now_->setTextFormat(Qt::PlainText); // titles come from another program
    now_->setMaximumWidth(260);
    now_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    now_->setMinimumWidth(120);
    QFont nowFont = now_->font();
    nowFont.setWeight(QFont::Medium);
    now_->setFont(nowFont);
    next_ = new ScrollingLabel;
    prev_ = makeButton(QStringLiteral("backward.fill"),
                       Lang::text("Plinkar: previous track", "Plinkar : morceau précédent"), std::move(previous));
    // Until the first update() it is unknown whether the player is playing, so the button starts
    // with the neutral symbol.
    playSymbol_ = QStringLiteral("playpause.fill");
    play_ = makeButton(playSymbol_, Lang::text("Plinkar: play / pause", "Plinkar : lecture / pause"),
                       std::move(playPause));
    fwd_ = makeButton(QStringLiteral("forward.fill"), Lang::text("Plinkar: next track", "Plinkar : morceau suivant"),
                      std::move(next));

    // The layout belongs to the strip, so the widgets added below, created without a parent,
    // become its children and are deleted with it.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 0, 10, 0);
    row->setSpacing(6);
    // The casts give the list a single element type, which a braced list in a range-for needs.
    for (QWidget* part : {dot_, static_cast<QWidget*>(now_), static_cast<QWidget*>(next_)})
        row->addWidget(part, 0, Qt::AlignVCenter);
    // Spare width goes to the scrolling label, while the current track stays at 260 px or less.
    row->setStretchFactor(next_, 1);
    for (QWidget* part : {prev_, play_, fwd_})
        row->addWidget(part, 0, Qt::AlignVCenter);
    setMinimumWidth(420);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(28);
}

// This name hides QWidget::update(), so a plain repaint of the strip has to be asked for as
// QWidget::update().
void TitleStrip::update(const PlinkarLink& link)
{
    const bool on = link.available();
    dotGreen_ = on;
    // A radius of 4 on the 8 px square makes a circle.
    dot_->setStyleSheet(on ? QStringLiteral("background: #34c759; border-radius: 4px;")
                           : QStringLiteral("background: #ff3b30; border-radius: 4px;"));
    // Offline the buttons are hidden, and the layout gives their room to the labels.
    for (QToolButton* button : {prev_, play_, fwd_})
        button->setVisible(on);
    // The button shows what a click will do, not the current state: a pause symbol while playing,
    // a play symbol otherwise.
    playSymbol_ = link.playing() ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
    play_->setIcon(symbolIcon(playSymbol_));
    if (on) {
        // Every text from the player is shown on one line, with its line breaks
        // and direction overrides made visible instead of obeyed.
        QString line;
        // Title "A" by "X" while paused gives "♪ X – A (paused)". Without a title the artist is
        // left out too, and the player's version is shown instead.
        if (!link.title().isEmpty()) {
            line = QStringLiteral("♪ ");
            if (!link.artist().isEmpty())
                line += VisibleText::of(link.artist()) + QStringLiteral(" – ");
            line += VisibleText::of(link.title());
            if (!link.playing())
                line += Lang::text(" (paused)", " (pause)");
        } else {
            line = QStringLiteral("Plinkar ") + VisibleText::of(link.appVersion()) + QStringLiteral(" · ")
                   + Lang::text("nothing playing", "rien en lecture");
        }
        now_->setText(line);
        // With no next titles the whole text is empty, so "Next: " does not stand alone and the
        // label stops scrolling.
        next_->setText(link.nextText().isEmpty()
                           ? QString()
                           : Lang::text("Next: ", "Suivants : ") + VisibleText::of(link.nextText()));
    } else {
        now_->setText(Lang::text("Plinkar offline", "Plinkar hors ligne"));
        next_->setText(QString());
    }
    // Tooltips are rich text when they look like it: escape, then break lines.
    QString tip = VisibleText::of(link.text()).toHtmlEscaped();
    // The separator is the one PlinkarLink::text() puts before the next titles. It is replaced
    // after escaping, as "<br>" would otherwise be escaped too and shown as text.
    tip.replace(QStringLiteral("   ·   "), QStringLiteral("<br>"));
    // "pre" keeps the double spaces and stops the tooltip from wrapping elsewhere.
    setToolTip(QStringLiteral("<p style='white-space:pre'>") + tip + QStringLiteral("</p>"));
}

void TitleStrip::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Just the left button arms a drag; the press point is kept in screen coordinates, so it
        // can be compared with later moves.
        pressed_ = true;
        pressAt_ = event->globalPosition().toPoint();
    }
    event->accept();
}

void TitleStrip::mouseMoveEvent(QMouseEvent* event)
{
    // The window moves only once the pointer has gone the drag distance, so a
    // double-click still arrives as one.
    if (pressed_ && (event->buttons() & Qt::LeftButton)
        && (event->globalPosition().toPoint() - pressAt_).manhattanLength() >= QApplication::startDragDistance()) {
        // Cleared before the move starts, so one press starts at most one window move even if its
        // release goes to the window system. The distance is the sum of both axes: with a drag
        // distance of 10, going 6 px across and 4 px down is enough.
        pressed_ = false;
        // windowHandle() is null until the window has a native counterpart.
        if (QWindow* handle = window()->windowHandle())
            handle->startSystemMove();
    }
    event->accept();
}

void TitleStrip::mouseReleaseEvent(QMouseEvent* event)
{
    pressed_ = false;
    event->accept();
}

void TitleStrip::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends the second press as a double-click event, so clearing the flag here keeps a small
    // movement before the release from starting a drag.
    pressed_ = false;
    if (event->button() == Qt::LeftButton) {
        QWidget* top = window();
        if (top->isMaximized())
            top->showNormal();
        else
            top->showMaximized();
    }
    event->accept();
}

// Narrower when the menu bar has less room for it (never below the minimum).
QSize TitleStrip::sizeHint() const { return {std::min(560, maximumWidth()), 28}; }
