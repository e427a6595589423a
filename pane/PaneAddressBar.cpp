#include "pane/PaneAddressBar.h"

#include "core/CommandTable.h"
#include "core/Lang.h"
#include "core/PathSetting.h"
#include "core/PathText.h"
#include "core/VisibleText.h"
#include "platform/ThemeIcon.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

PaneAddressBar::PaneAddressBar(QWidget* parent) : QWidget(parent)
{
    // The keys in the tips are the command table's, so a tip never shows a key that does nothing.
    QToolButton* backButton =
        symbolButton(QStringLiteral("go-previous-symbolic"), QStyle::SP_ArrowBack,
                     Lang::text("Back (%1)", "Précédent (%1)").arg(CommandTable::keyText("goBack")));
    QToolButton* forwardButton =
        symbolButton(QStringLiteral("go-next-symbolic"), QStyle::SP_ArrowForward,
                     Lang::text("Forward (%1)", "Suivant (%1)").arg(CommandTable::keyText("goForward")));
    QToolButton* upButton =
        symbolButton(QStringLiteral("go-up-symbolic"), QStyle::SP_ArrowUp,
                     Lang::text("Parent folder (%1)", "Dossier parent (%1)").arg(CommandTable::keyText("goUp")));
    connect(backButton, &QToolButton::clicked, this, &PaneAddressBar::backClicked);
    connect(forwardButton, &QToolButton::clicked, this, &PaneAddressBar::forwardClicked);
    connect(upButton, &QToolButton::clicked, this, &PaneAddressBar::upClicked);

    address_ = new QComboBox(this);
    address_->setEditable(true);
    address_->setCompleter(nullptr);
    address_->setInsertPolicy(QComboBox::NoInsert);
    address_->setMaxVisibleItems(12);
    address_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont addressFont = address_->font();
    addressFont.setPixelSize(12);
    address_->setFont(addressFont);
    // Return is ours: the combo box would also "activate" a matching history entry.
    // The keyboard delivers keys to the combo box, which passes them on to its
    // field; both are watched.
    address_->installEventFilter(this);
    address_->lineEdit()->installEventFilter(this);
    connect(address_, qOverload<int>(&QComboBox::activated), this, &PaneAddressBar::chosen);

    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(4, 0, 4, 0);
    toolbar->setSpacing(2);
    toolbar->addWidget(backButton);
    toolbar->addWidget(forwardButton);
    toolbar->addWidget(upButton);
    toolbar->addWidget(address_, 1);

    filter_ = new QLineEdit(this);
    filter_->setPlaceholderText(Lang::text("Filter (* and ?)", "Filtrer (* et ?)"));
    filter_->setClearButtonEnabled(true);
    filter_->hide();
    filter_->installEventFilter(this);
    connect(filter_, &QLineEdit::textChanged, this, &PaneAddressBar::filterChanged);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    layout->addLayout(toolbar);
    auto* filterRow = new QHBoxLayout;
    filterRow->setContentsMargins(4, 0, 4, 0);
    filterRow->addWidget(filter_);
    layout->addLayout(filterRow);
}

QToolButton* PaneAddressBar::symbolButton(const QString& icon, int fallback, const QString& tip)
{
    auto* button = new QToolButton(this);
    // The theme may lack the icon: the style's own arrow keeps the button from being blank.
    button->setIcon(Platform::themeIcon(icon, style()->standardIcon(QStyle::StandardPixmap(fallback))));
    button->setToolTip(tip.toHtmlEscaped());
    button->setAccessibleDescription(tip);
    button->setAutoRaise(true);
    button->setFixedWidth(24);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

void PaneAddressBar::showPath(const std::string& path)
{
    shown_ = path;
    address_->setEditText(editing() ? pathText(path) : VisibleText::path(path));
}

bool PaneAddressBar::editing() const { return address_->hasFocus() || address_->lineEdit()->hasFocus(); }

bool PaneAddressBar::showsPath(const QString& text) const
{
    return !shown_.empty() && (text == pathText(shown_) || text == VisibleText::path(shown_));
}

void PaneAddressBar::showName(const QString& name)
{
    shown_.clear();
    address_->setEditText(name);
}

void PaneAddressBar::setAddresses(const QStringList& stored)
{
    // Each entry shows its decoded path and keeps its stored text as data.
    const QSignalBlocker blocker(address_);
    const QString text = address_->currentText();
    address_->clear();
    for (const QString& entry : stored)
        address_->addItem(VisibleText::path(PathSetting::fromText(entry)), entry);
    address_->setCurrentIndex(-1);
    address_->setEditText(text);
}

void PaneAddressBar::focusAddress()
{
    address_->setFocus(Qt::ShortcutFocusReason);
    address_->lineEdit()->selectAll();
}

QString PaneAddressBar::filterText() const { return filter_->text(); }

void PaneAddressBar::showFilter()
{
    filter_->setVisible(true);
    filter_->setFocus(Qt::ShortcutFocusReason);
}

void PaneAddressBar::clearFilter()
{
    const QSignalBlocker blocker(filter_);
    filter_->clear();
    filter_->hide();
}

void PaneAddressBar::chosen(int index)
{
    const QVariant stored = address_->itemData(index);
    const std::string path = stored.typeId() == QMetaType::QString ? PathSetting::fromText(stored.toString())
                                                                    : pathBytes(address_->itemText(index));
    // Reported once the box has closed its list and set its text.
    QPointer<PaneAddressBar> weak(this);
    QTimer::singleShot(0, this, [weak, path] {
        if (weak && !path.empty())
            emit weak->addressChosen(path);
    });
}

bool PaneAddressBar::eventFilter(QObject* watched, QEvent* event)
{
    // The box shows the path with its controls made visible, and its exact
    // text while the user edits it; a text the user changed stays as it is.
    if (watched == address_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        const auto* focus = static_cast<QFocusEvent*>(event);
        if (focus->reason() != Qt::PopupFocusReason && showsPath(address_->currentText())) {
            const QString text = event->type() == QEvent::FocusIn ? pathText(shown_) : VisibleText::path(shown_);
            if (text != address_->currentText())
                address_->setEditText(text);
        }
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((watched == address_ || watched == address_->lineEdit())
        && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        // The box shows the path decoded for the eye; untouched, it still means
        // the shown path's exact bytes.
        const QString text = address_->currentText();
        emit addressEntered(showsPath(text) ? shown_ : pathBytes(text));
        return true;
    }
    if (watched == filter_) {
        switch (key->key()) {
        case Qt::Key_Escape:
            clearFilter();
            emit filterClosed();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
            emit filterLeft();
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
