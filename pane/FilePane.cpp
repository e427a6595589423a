// FilePane: fields, construction, layout, side settings, activation, focus and
// shutdown. Navigation, rows and the status line live in the FilePane*.cpp files.
#include "pane/FilePane.h"

#include "core/CommandTable.h"
#include "core/Lang.h"
#include "core/PathText.h"
#include "core/Settings.h"
#include "core/Sys.h"
#include "core/VisibleText.h"
#include "pane/ArchiveView.h"
#include "pane/NameCell.h"
#include "pane/PaneHost.h"
#include "pane/PaneModel.h"
#include "pane/PaneOptions.h"
#include "pane/PaneSelection.h"
#include "pane/PaneTable.h"
#include "pane/PaneWatcher.h"
#include "pane/PreviewView.h"
#include "pane/StatusLabel.h"
#include "pane/TextCell.h"
#include "platform/ThemeIcon.h"
#include "terminal/TerminalView.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

struct ColumnSpec {
    int column;
    int width;
    bool hidden;
};

// Widths at first run; the saved header state replaces them afterwards. The
// date column is wider than the name suggests: a full date in the desktop's
// default sans-serif font needs about 130 pixels at 13.
constexpr ColumnSpec columnSpecs[] = {
    {PaneModel::Name, 280, false},  {PaneModel::Size, 90, false},   {PaneModel::Date, 135, false},
    {PaneModel::Kind, 110, false},  {PaneModel::Media, 160, true},  {PaneModel::Checksum, 220, true},
};

} // namespace

FilePane::FilePane(QWidget* parent) : FilePane(std::make_shared<PaneOptions>(), parent) {}

FilePane::FilePane(std::shared_ptr<PaneOptions> options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), lister_(FileItem::list)
{
    build();
    // Hidden items come and go from what is already loaded.
    connect(options_.get(), &PaneOptions::showHiddenChanged, this, [this] {
        if (currentPath.empty() || currentPath == homePath)
            return;
        refilterKeeping();
        // Folders just shown are measured as a new listing's would be.
        if (options_->autoSizes())
            computeSizes(false);
    });
}

void FilePane::setLister(Lister lister) { lister_ = std::move(lister); }

FilePane::~FilePane() = default;

QToolButton* FilePane::symbolButton(const QString& icon, int fallback, const QString& tip)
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

void FilePane::build()
{
    activeBar = new QWidget(this);
    activeBar->setFixedHeight(2);
    activeBar->setAutoFillBackground(true);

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
    connect(backButton, &QToolButton::clicked, this, &FilePane::goBack);
    connect(forwardButton, &QToolButton::clicked, this, &FilePane::goForward);
    connect(upButton, &QToolButton::clicked, this, &FilePane::goUp);

    addressBox = new QComboBox(this);
    addressBox->setEditable(true);
    addressBox->setCompleter(nullptr);
    addressBox->setInsertPolicy(QComboBox::NoInsert);
    addressBox->setMaxVisibleItems(12);
    addressBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont addressFont = addressBox->font();
    addressFont.setPixelSize(12);
    addressBox->setFont(addressFont);
    fillAddressList(Settings::stringList(QStringLiteral("History")).value_or(QStringList()));
    addressBox->setCurrentIndex(-1);
    // Return is ours: the combo box would also "activate" a matching history entry.
    // The keyboard delivers keys to the combo box, which passes them on to its
    // field; both are watched.
    addressBox->installEventFilter(this);
    addressBox->lineEdit()->installEventFilter(this);
    connect(addressBox, qOverload<int>(&QComboBox::activated), this, &FilePane::comboBoxSelectionDidChange);

    auto* toolbar = new QWidget(this);
    auto* toolbarLayout = new QHBoxLayout(toolbar);
    toolbarLayout->setContentsMargins(4, 0, 4, 0);
    toolbarLayout->setSpacing(2);
    toolbarLayout->addWidget(backButton);
    toolbarLayout->addWidget(forwardButton);
    toolbarLayout->addWidget(upButton);
    toolbarLayout->addWidget(addressBox, 1);

    filterField = new QLineEdit(this);
    filterField->setPlaceholderText(Lang::text("Filter (* and ?)", "Filtrer (* et ?)"));
    filterField->setClearButtonEnabled(true);
    filterField->hide();
    filterField->installEventFilter(this);
    connect(filterField, &QLineEdit::textChanged, this, &FilePane::filterChanged);

    header_ = new QWidget(this);
    auto* headerLayout = new QVBoxLayout(header_);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(3);
    headerLayout->addWidget(activeBar);
    headerLayout->addWidget(toolbar);
    auto* filterRow = new QHBoxLayout;
    filterRow->setContentsMargins(4, 0, 4, 0);
    filterRow->addWidget(filterField);
    headerLayout->addLayout(filterRow);

    model = new PaneModel(this);
    model->onMediaRead = [weak = QPointer<FilePane>(this)] {
        if (weak)
            weak->refreshColumn(QStringLiteral("media"));
    };
    table = new PaneTable(this);
    table->pane = this;
    table->setModel(model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->setShowGrid(false);
    table->setWordWrap(false);
    table->setCornerButtonEnabled(false);
    table->setFrameShape(QFrame::NoFrame);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(20);
    table->verticalHeader()->setMinimumSectionSize(1);
    QHeaderView* columns = table->horizontalHeader();
    columns->setSectionsMovable(true);
    columns->setSectionsClickable(true);
    columns->setSortIndicatorShown(true);
    columns->setStretchLastSection(true);
    columns->setHighlightSections(false);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (const ColumnSpec& spec : columnSpecs) {
        table->setColumnWidth(spec.column, spec.width);
        table->setColumnHidden(spec.column, spec.hidden);
    }
    table->setItemDelegateForColumn(PaneModel::Name, new NameCell(table));
    for (int c = PaneModel::Size; c < PaneModel::ColumnCount; ++c)
        table->setItemDelegateForColumn(
            c, new TextCell(PaneModel::identifier(c), c == PaneModel::Size ? Qt::AlignRight : Qt::AlignLeft, table));
    columns->setSortIndicator(PaneModel::Name, Qt::AscendingOrder);
    connect(columns, &QHeaderView::sortIndicatorChanged, this, &FilePane::onSortIndicatorChanged);
    selection_ = new PaneSelection(*model, *table->selectionModel(), this);
    table->setCursor(selection_);
    connect(selection_, &PaneSelection::changed, this, [this] {
        updateStatus();
        updatePreview();
    });
    connect(selection_, &PaneSelection::cursorMoved, this, &FilePane::updatePreview);
    connect(selection_, &PaneSelection::reveal, this, [this](int row) { table->scrollTo(model->index(row, 0)); });

    split = new QSplitter(Qt::Horizontal, this);
    split->setHandleWidth(1);
    split->setChildrenCollapsible(false);
    split->addWidget(table);
    preview = new PreviewView(this);
    preview->hide();

    statusLabel = new StatusLabel(this);
    QFont statusFont = statusLabel->font();
    statusFont.setPixelSize(11);
    statusLabel->setFont(statusFont);
    QPalette statusPalette = statusLabel->palette();
    statusPalette.setColor(QPalette::WindowText, statusPalette.color(QPalette::PlaceholderText));
    statusLabel->setPalette(statusPalette);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 3);
    layout->setSpacing(3);
    layout->addWidget(header_);
    layout->addWidget(split, 1);
    auto* statusRow = new QHBoxLayout;
    statusRow->setContentsMargins(6, 0, 6, 0);
    statusRow->addWidget(statusLabel);
    layout->addLayout(statusRow);

    watcher_ = new PaneWatcher(this);
    connect(watcher_, &PaneWatcher::entryChanged, this, [this](const std::string& name) { touched_.insert(name); });
    connect(watcher_, &PaneWatcher::changed, this, &FilePane::scheduleReload);
    reloadWork_ = new QTimer(this);
    reloadWork_->setSingleShot(true);
    reloadWork_->setInterval(400);
    connect(reloadWork_, &QTimer::timeout, this, [this] {
        dropTouchedSizes();
        // A rename being typed must not be swept away by the reload.
        if (table->isEditing())
            scheduleReload();
        else
            reload();
    });

    table->setAutosaveName(QStringLiteral("TarveloPane"));
    attachHelpers();
    setActive(false);
}

void FilePane::setHost(PaneHost* host)
{
    host_ = host;
    hostObject_ = host ? host->hostObject() : nullptr;
}

PaneHost* FilePane::host() const { return hostObject_ ? host_ : nullptr; }

void FilePane::setSide(const QString& side)
{
    side_ = side;
    // A hand-edited or damaged store must not give an unreadable or giant list.
    fontSize_ = std::clamp(Settings::getInt(side + QStringLiteral("FontSize"), 13), 9, 32);
    model->setFontSize(fontSize_);
    table->verticalHeader()->setDefaultSectionSize(std::max(20, int(std::lround(fontSize_ * 1.55))));
    table->viewport()->update();
    showPreview(Settings::getBool(side + QStringLiteral("Preview"), false));
}

const FileItems& FilePane::shown() const { return model->rows(); }

void FilePane::setActive(bool active)
{
    isActive = active;
    QPalette bar = activeBar->palette();
    bar.setColor(QPalette::Window, active ? palette().color(QPalette::Highlight) : QColor(Qt::transparent));
    activeBar->setPalette(bar);
}

void FilePane::activate()
{
    PaneHost* h = host();
    if (!h)
        return;
    for (FilePane* current : h->currentPanes()) {
        if (current == this) {
            h->setActive(this);
            return;
        }
    }
}

QString FilePane::displayTitle() const
{
    if (sessionTitle)
        return *sessionTitle;
    if (currentPath == homePath)
        return Lang::text("Home", "Accueil");
    if (currentPath == "/")
        return QStringLiteral("/");
    return VisibleText::path(Sys::lastComponent(currentPath));
}

void FilePane::focusList()
{
    if (!window() || !isVisible())
        return;
    if (session) {
        // The list is hidden under the session: keys typed now are meant for
        // the terminal, never for files the user cannot see.
        session->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (currentPath == homePath)
        homeView()->setFocus(Qt::OtherFocusReason);
    else
        table->setFocus(Qt::OtherFocusReason);
}

void FilePane::stopBackgroundWork()
{
    if (sizeToken)
        sizeToken->cancel();
    if (checksumToken_)
        checksumToken_->cancel();
    if (preview)
        preview->cancelReads();
}

void FilePane::shutdown()
{
    closeSession();
    watcher_->stop();
    stopBackgroundWork();
    reloadWork_->stop();
    table->saveColumns();
    ++generation;
}

HomeView* FilePane::homeView()
{
    if (!homeView_) {
        // Stands in the list's place while the pane shows "::home".
        homeView_ = new HomeView(this);
        homeView_->hide();
        QPointer<FilePane> weak(this);
        homeView_->onNavigate = [weak](const std::string& path) {
            if (!weak)
                return;
            weak->navigate(path, true, {});
            weak->focusList();
        };
        homeView_->onOpenFile = [weak](const std::string& path) {
            if (!weak)
                return;
            auto item = std::make_shared<FileItem>();
            item->path = path;
            item->name = Sys::lastComponent(path);
            weak->open(item);
        };
        auto* layout = qobject_cast<QVBoxLayout*>(this->layout());
        layout->insertWidget(layout->indexOf(split) + 1, homeView_, 1);
    }
    return homeView_;
}

void FilePane::showList()
{
    // The keyboard stays in the pane: focus given to the home screen while a
    // folder was being checked moves to the list that replaces it.
    QWidget* focus = window()->focusWidget();
    const bool homeHadFocus = homeView_ && !homeView_->isHidden() && focus
                              && (focus == homeView_ || homeView_->isAncestorOf(focus));
    // Cleared first, so hiding the home screen never moves it to the other side.
    if (homeHadFocus)
        focus->clearFocus();
    if (homeView_)
        homeView_->hide();
    split->show();
    if (homeHadFocus)
        table->setFocus(Qt::OtherFocusReason);
}

void FilePane::changeEvent(QEvent* event)
{
    // The bar's accent colour follows a switch between light and dark palettes.
    if (event->type() == QEvent::PaletteChange)
        setActive(isActive);
    QWidget::changeEvent(event);
}

bool FilePane::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((watched == addressBox || watched == addressBox->lineEdit())
        && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        addressEntered();
        return true;
    }
    if (watched == filterField) {
        switch (key->key()) {
        case Qt::Key_Escape:
            filterField->blockSignals(true);
            filterField->clear();
            filterField->blockSignals(false);
            filterText.clear();
            filterField->hide();
            refilterKeeping();
            focusList();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
            focusList();
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FilePane::showMessage(const QString& text)
{
    statusLabel->setFullText(text);
}

void FilePane::focusAddress()
{
    addressBox->setFocus(Qt::ShortcutFocusReason);
    if (QLineEdit* line = addressBox->lineEdit())
        line->selectAll();
}

void FilePane::focusFilter()
{
    filterField->setVisible(true);
    filterField->setFocus(Qt::ShortcutFocusReason);
}

void FilePane::selectAll()
{
    table->selectAll();
}

void FilePane::clearSelection()
{
    table->clearSelection();
    repaintRows();
}

void FilePane::repaintRows()
{
    table->viewport()->update();
}

void FilePane::refuseAsTarget()
{
    archiveView->refuseTarget();
}

void FilePane::setColumnsName(const QString& name)
{
    table->setAutosaveName(name);
}

void FilePane::keepRowsInView(int rows)
{
    table->setMinimumHeight(table->horizontalHeader()->sizeHint().height()
                            + rows * table->verticalHeader()->defaultSectionSize() + 2 * table->frameWidth()
                            + table->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, table));
}
