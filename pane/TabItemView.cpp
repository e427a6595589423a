#include "pane/TabItemView.h"

#include "core/Lang.h"
#include "core/VisibleText.h"
#include "platform/PlainText.h"
#include "platform/ThemeIcon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QToolButton>

namespace {

// The first `count` characters of a text as the reader sees them (a letter and
// its accents, a surrogate pair count as one).
QString startOf(const QString& text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int n = 0; n < count; ++n) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        end = next;
    }
    return text.left(end);
}

const QChar ellipsis(0x2026);

} // namespace

TabItemView::TabItemView(QWidget* parent) : QWidget(parent)
{
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText); // folder names are shown as they are
    QFont font = label_->font();
    font.setPixelSize(12);
    label_->setFont(font);
    // The chip's own size hint follows the whole title; the label only cuts it.
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    closeButton_ = new QToolButton(this);
    closeButton_->setAutoRaise(true);
    closeButton_->setIcon(Platform::themeIcon(QStringLiteral("window-close-symbolic")));
    if (closeButton_->icon().isNull())
        closeButton_->setText(QStringLiteral("×"));
    closeButton_->setIconSize(QSize(10, 10));
    closeButton_->setFixedSize(14, 14);
    closeButton_->setAccessibleName(Lang::text("Close tab", "Fermer l'onglet"));
    closeButton_->setFocusPolicy(Qt::NoFocus);
    connect(closeButton_, &QToolButton::clicked, this, [this] {
        if (onClose)
            onClose();
    });

    auto* row = new QHBoxLayout(this);
    row->setSpacing(6);
    row->setContentsMargins(8, 3, 6, 3);
    row->addWidget(label_, 1);
    row->addWidget(closeButton_);
    setMaximumWidth(maxWidth);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    refresh();
}

void TabItemView::setTitle(const QString& title)
{
    // A chip is one line: controls in a name show as symbols.
    title_ = VisibleText::of(title);
    setToolTip(Platform::plainToolTip(title_));
    // The preferred width follows the whole title; the row shrinks chips when needed.
    label_->setText(title_);
    updateGeometry();
    elide();
}

QString TabItemView::shownText() const
{
    return label_->text();
}

QSize TabItemView::sizeHint() const
{
    const int text = label_->fontMetrics().horizontalAdvance(title_);
    const int width = 8 + text + 6 + closeButton_->width() + 6;
    return QSize(std::min(width, maxWidth), std::max(label_->sizeHint().height(), closeButton_->height()) + 6);
}

QSize TabItemView::minimumSizeHint() const
{
    // Never narrower than the title's first characters and an ellipsis, so a
    // crowded row cuts chips off at its edge before any chip becomes unreadable.
    const QFontMetrics metrics = label_->fontMetrics();
    // Two pixels spare: eliding measures the cut text a little wider than its parts.
    const int text = std::min(metrics.horizontalAdvance(title_),
                              metrics.horizontalAdvance(startOf(title_, readableStart) + ellipsis) + 2);
    return QSize(8 + text + 6 + closeButton_->width() + 6, sizeHint().height());
}

void TabItemView::setSelected(bool selected)
{
    selected_ = selected;
    refresh();
}

void TabItemView::refresh()
{
    label_->setForegroundRole(selected_ ? QPalette::WindowText : QPalette::PlaceholderText);
    update();
}

void TabItemView::elide()
{
    const int room = label_->width();
    const QFontMetrics metrics = label_->fontMetrics();
    QString shown = title_;
    if (metrics.horizontalAdvance(title_) > room) {
        shown = metrics.elidedText(title_, Qt::ElideMiddle, room);
        // A cut in the middle that leaves too little of the start is no help
        // telling tabs apart: the chip keeps the start instead.
        const qsizetype cut = shown.indexOf(ellipsis);
        if (cut >= 0 && cut < startOf(title_, readableStart).size())
            shown = metrics.elidedText(title_, Qt::ElideRight, room);
    }
    if (label_->text() != shown)
        label_->setText(shown);
}

void TabItemView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    elide();
}

void TabItemView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        refresh();
}

void TabItemView::paintEvent(QPaintEvent*)
{
    if (!selected_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor accent = palette().color(QPalette::Highlight);
    accent.setAlphaF(0.25f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent);
    painter.drawRoundedRect(rect(), 5, 5);
}

void TabItemView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        if (onSelect)
            onSelect();
    } else if (event->button() == Qt::MiddleButton) {
        if (onClose)
            onClose();
    }
    event->accept();
}
