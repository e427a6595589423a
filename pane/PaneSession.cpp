#include "pane/PaneSession.h"

#include "core/Lang.h"
#include "core/PathText.h"
#include "core/VisibleText.h"
#include "pane/FilePane.h"
#include "pane/StatusLabel.h"
#include "terminal/TerminalView.h"

#include <QChildEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

namespace {

// The bar's title: as wide as its text asks, so the button follows it, and
// shortened with an ellipsis before the button gives way.
class SessionTitle : public StatusLabel {
public:
    using StatusLabel::StatusLabel;
    QSize sizeHint() const override
    {
        return QSize(fontMetrics().horizontalAdvance(fullText()) + 4, StatusLabel::sizeHint().height());
    }
};

} // namespace

PaneSession::PaneSession(FilePane& pane, std::function<void()> changed)
    : QObject(&pane), pane_(pane), changed_(std::move(changed))
{
    // Widgets that the pane shows in the list's place (the list itself, the
    // home screen, made later) are watched so that none covers a session.
    pane_.installEventFilter(this);
    for (QObject* child : pane_.children())
        if (child->isWidgetType())
            child->installEventFilter(this);
}

PaneSession::~PaneSession() = default;

bool PaneSession::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == terminal_) {
        if (event->type() == QEvent::FocusIn)
            pane_.activate();
        return false;
    }
    if (watched == &pane_) {
        if (event->type() == QEvent::ChildAdded) {
            QObject* child = static_cast<QChildEvent*>(event)->child();
            if (child->isWidgetType())
                child->installEventFilter(this);
        }
        return false;
    }
    if (event->type() == QEvent::ShowToParent && box_ && watched != box_) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget == pane_.split() || (pane_.hasHomeView() && widget == pane_.homeView()))
            widget->hide();
    }
    return false;
}

QWidget* PaneSession::makeBar(const QString& title)
{
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(6);

    label_ = new SessionTitle(bar);
    QFont bold = label_->font();
    bold.setPixelSize(11);
    bold.setBold(true);
    label_->setFont(bold);
    label_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    label_->setFullText(title);

    button_ = new QToolButton(bar);
    button_->setText(Lang::text("Close session", "Fermer la session"));
    QFont small = button_->font();
    small.setPixelSize(11);
    button_->setFont(small);
    button_->setFocusPolicy(Qt::NoFocus);
    connect(button_, &QToolButton::clicked, this, &PaneSession::closeClicked);

    row->addWidget(label_);
    row->addWidget(button_);
    row->addStretch(1);
    return bar;
}

void PaneSession::show(const QString& given, const std::vector<std::string>& argv)
{
    close();
    // The title names a folder or a host: shown on one line, like any name.
    const QString title = VisibleText::of(given);

    // The child tries the folder itself: the main thread never looks at it.
    const std::string home = pathBytes(QDir::homePath());
    const bool realFolder = !pane_.path().empty() && pane_.path() != FilePane::homePath
                            && pane_.path()[0] == '/' && !pane_.inArchive();
    auto* view = new TerminalView(argv, realFolder ? pane_.path() : home, home);

    auto* box = new QWidget(&pane_);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeBar(title));
    column->addWidget(view, 1);

    QPointer<StatusLabel> label = label_;
    view->onTitle = [label, title](const QString& own) {
        if (label)
            label->setFullText(title + QStringLiteral("  —  ") + VisibleText::of(own));
    };
    QPointer<FilePane> pane(&pane_);
    view->onClose = [pane] {
        if (!pane)
            return;
        pane->closeSession();
        pane->focusList();
    };

    box_ = box;
    terminal_ = view;
    title_ = title;

    // The terminal taking the keyboard makes its side the active one.
    view->installEventFilter(this);

    auto* layout = qobject_cast<QVBoxLayout*>(pane_.layout());
    layout->insertWidget(layout->indexOf(pane_.split()), box, 1);
    box->show();
    // The terminal takes the focus before the list is hidden: a hidden list
    // would pass the focus along the window's chain, possibly to the other
    // side, which would then become the active one.
    if (pane_.isVisible())
        view->setFocus(Qt::OtherFocusReason);
    pane_.split()->hide();
    if (pane_.hasHomeView())
        pane_.homeView()->hide();

    if (changed_)
        changed_();
    if (pane_.isVisible() && !view->hasFocus())
        view->setFocus(Qt::OtherFocusReason);
}

void PaneSession::close()
{
    QWidget* box = box_;
    if (!box)
        return;
    if (TerminalView* view = terminal_; view && view->pty) {
        view->pty->close();
        view->pty.reset();
    }
    // Later: the close may come from the view's own key handler.
    box->hide();
    pane_.layout()->removeWidget(box);
    box->deleteLater();
    box_ = nullptr;
    terminal_ = nullptr;
    title_.reset();

    if (pane_.path() == FilePane::homePath)
        pane_.homeView()->show();
    else
        pane_.split()->show();
    if (changed_)
        changed_();
}

void PaneSession::closeClicked()
{
    close();
    pane_.focusList();
}
