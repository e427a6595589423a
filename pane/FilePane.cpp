// FilePane: fields, construction, layout, side settings, activation, focus and
// shutdown. Navigation, rows and the status line live in the FilePane*.cpp files.
#include "pane/FilePane.h"

#include "core/Lang.h"
#include "core/PathText.h"
#include "core/Settings.h"
#include "core/Sys.h"
#include "core/VisibleText.h"
#include "pane/ArchiveView.h"
#include "pane/NameCell.h"
#include "pane/PaneAddressBar.h"
#include "pane/PaneHost.h"
#include "pane/PaneInput.h"
#include "pane/PaneModel.h"
#include "pane/PaneOptions.h"
#include "pane/PaneSelection.h"
#include "pane/PaneTable.h"
#include "pane/PaneWatcher.h"
#include "pane/PreviewView.h"
#include "pane/StatusLabel.h"
#include "pane/TextCell.h"
#include "terminal/TerminalView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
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
    : QWidget(parent), options_(std::move(options)), listing_(new PaneListing(
          [](const std::string& folder, ListProgress& progress) { return FileItem::list(folder, &progress); }, this))
{
    listing_->setShowHidden(options_->showHidden());
    build();
    connect(listing_, &PaneListing::loadingProgress, this, &FilePane::showLoading);
    // Hidden items come and go from what is already loaded.
    connect(options_.get(), &PaneOptions::showHiddenChanged, this, [this](bool show) {
        listing_->setShowHidden(show);
        if (listing_->path().empty() || listing_->isHome())
            return;
        refilterKeeping();
        // Folders just shown are measured as a new listing's would be.
        if (options_->autoSizes())
            computeSizes(false);
    });
    // Every pane of the window measures what it lists, the tabs not in view too.
    connect(options_.get(), &PaneOptions::autoSizesChanged, this, [this](bool on) {
        if (on)
            computeSizes(false);
    });
    // The selection made under the other style goes.
    connect(options_.get(), &PaneOptions::rowSelectChanged, this, [this] { clearSelection(); });
}

void FilePane::setLister(PaneListing::Lister lister) { listing_->setLister(std::move(lister)); }

void FilePane::setLister(PaneListing::ProgressLister lister) { listing_->setLister(std::move(lister)); }

FilePane::~FilePane()
{
    // A pane that goes without a shutdown (its window closed) still stops its
    // walks and reads: nothing of it is waited for at exit.
    stopBackgroundWork();
    listing_->stop();
    // The list's input watches the list and acts on this pane: it goes while
    // both are whole, before the child widgets are torn down, which still
    // sends events to the list and its viewport.
    delete input_;
    input_ = nullptr;
}

void FilePane::build()
{
    activeBar_ = new QWidget(this);
    activeBar_->setFixedHeight(2);
    activeBar_->setAutoFillBackground(true);

    addressBar_ = new PaneAddressBar(this);
    addressBar_->setAddresses(PaneHistory::addresses());
    connect(addressBar_, &PaneAddressBar::backClicked, this, &FilePane::goBack);
    connect(addressBar_, &PaneAddressBar::forwardClicked, this, &FilePane::goForward);
    connect(addressBar_, &PaneAddressBar::upClicked, this, &FilePane::goUp);
    connect(addressBar_, &PaneAddressBar::addressEntered, this, &FilePane::addressEntered);
    connect(addressBar_, &PaneAddressBar::addressChosen, this, [this](const std::string& path) {
        navigate(path, true, {});
        focusList();
    });
    connect(addressBar_, &PaneAddressBar::filterChanged, this, &FilePane::filterChanged);
    connect(addressBar_, &PaneAddressBar::filterClosed, this, [this] {
        listing_->setFilter({});
        refilterKeeping();
        focusList();
    });
    connect(addressBar_, &PaneAddressBar::filterLeft, this, &FilePane::focusList);

    header_ = new QWidget(this);
    auto* headerLayout = new QVBoxLayout(header_);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(3);
    headerLayout->addWidget(activeBar_);
    headerLayout->addWidget(addressBar_);

    model_ = new PaneModel(this);
    model_->onMediaRead = [weak = QPointer<FilePane>(this)] {
        if (weak)
            weak->refreshColumn(QStringLiteral("media"));
    };
    table_ = new PaneTable(this);
    table_->pane = this;
    table_->setOptions(options_);
    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setAlternatingRowColors(true);
    table_->setShowGrid(false);
    table_->setWordWrap(false);
    table_->setCornerButtonEnabled(false);
    table_->setFrameShape(QFrame::NoFrame);
    table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(20);
    table_->verticalHeader()->setMinimumSectionSize(1);
    QHeaderView* columns = table_->horizontalHeader();
    columns->setSectionsMovable(true);
    columns->setSectionsClickable(true);
    columns->setSortIndicatorShown(true);
    columns->setStretchLastSection(true);
    columns->setHighlightSections(false);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (const ColumnSpec& spec : columnSpecs) {
        table_->setColumnWidth(spec.column, spec.width);
        table_->setColumnHidden(spec.column, spec.hidden);
    }
    table_->setItemDelegateForColumn(PaneModel::Name, new NameCell(table_));
    for (int c = PaneModel::Size; c < PaneModel::ColumnCount; ++c)
        table_->setItemDelegateForColumn(
            c, new TextCell(PaneModel::identifier(c), c == PaneModel::Size ? Qt::AlignRight : Qt::AlignLeft, table_));
    columns->setSortIndicator(PaneModel::Name, Qt::AscendingOrder);
    connect(columns, &QHeaderView::sortIndicatorChanged, this, &FilePane::onSortIndicatorChanged);
    selection_ = new PaneSelection(*model_, *table_->selectionModel(), this);
    table_->setCursor(selection_);
    connect(selection_, &PaneSelection::changed, this, [this] {
        updateStatus();
        updatePreview();
    });
    connect(selection_, &PaneSelection::cursorMoved, this, &FilePane::updatePreview);
    connect(selection_, &PaneSelection::reveal, this, [this](int row) { table_->scrollTo(model_->index(row, 0)); });

    split_ = new QSplitter(Qt::Horizontal, this);
    split_->setHandleWidth(1);
    split_->setChildrenCollapsible(false);
    split_->addWidget(table_);
    preview_ = new PreviewView(this);
    preview_->hide();

    statusLabel_ = new StatusLabel(this);
    QFont statusFont = statusLabel_->font();
    statusFont.setPixelSize(11);
    statusLabel_->setFont(statusFont);
    QPalette statusPalette = statusLabel_->palette();
    statusPalette.setColor(QPalette::WindowText, statusPalette.color(QPalette::PlaceholderText));
    statusLabel_->setPalette(statusPalette);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 3);
    layout->setSpacing(3);
    layout->addWidget(header_);
    layout->addWidget(split_, 1);
    auto* statusRow = new QHBoxLayout;
    statusRow->setContentsMargins(6, 0, 6, 0);
    statusRow->addWidget(statusLabel_);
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
        if (table_->isEditing())
            scheduleReload();
        else
            reload();
    });

    table_->setAutosaveName(QStringLiteral("TarveloPane"));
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
    model_->setFontSize(fontSize_);
    table_->verticalHeader()->setDefaultSectionSize(std::max(20, int(std::lround(fontSize_ * 1.55))));
    table_->viewport()->update();
    showPreview(Settings::getBool(side + QStringLiteral("Preview"), false));
}

const FileItems& FilePane::shown() const { return model_->rows(); }

void FilePane::setActive(bool active)
{
    isActive_ = active;
    QPalette bar = activeBar_->palette();
    bar.setColor(QPalette::Window, active ? palette().color(QPalette::Highlight) : QColor(Qt::transparent));
    activeBar_->setPalette(bar);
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
    if (const std::optional<QString> title = sessionTitle())
        return *title;
    if (listing_->path() == homePath)
        return Lang::text("Home", "Accueil");
    if (waiting())
        return Lang::text("%1 (waiting)", "%1 (en attente)")
            .arg(waitingFor_ == "/" ? QStringLiteral("/") : VisibleText::path(Sys::lastComponent(waitingFor_)));
    if (listing_->path() == "/")
        return QStringLiteral("/");
    return VisibleText::path(Sys::lastComponent(listing_->path()));
}

void FilePane::focusList()
{
    if (!window() || !isVisible())
        return;
    if (TerminalView* terminal = session()) {
        // The list is hidden under the session: keys typed now are meant for
        // the terminal, never for files the user cannot see.
        terminal->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (listing_->path() == homePath)
        homeView()->setFocus(Qt::OtherFocusReason);
    else
        table_->setFocus(Qt::OtherFocusReason);
}

void FilePane::stopBackgroundWork()
{
    if (sizeToken_)
        sizeToken_->cancel();
    if (checksumToken_)
        checksumToken_->cancel();
    if (preview_)
        preview_->cancelReads();
}

void FilePane::shutdown()
{
    closeSession();
    watcher_->stop();
    stopBackgroundWork();
    reloadWork_->stop();
    table_->saveColumns();
    listing_->stop();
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
        homeView_->onKey = [weak](QKeyEvent* event) { return weak && weak->handleHomeKey(event); };
        homeView_->onFocused = [weak] {
            if (weak)
                weak->activate();
        };
        auto* layout = qobject_cast<QVBoxLayout*>(this->layout());
        layout->insertWidget(layout->indexOf(split_) + 1, homeView_, 1);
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
    split_->show();
    if (homeHadFocus)
        table_->setFocus(Qt::OtherFocusReason);
}

void FilePane::changeEvent(QEvent* event)
{
    // The bar's accent colour follows a switch between light and dark palettes.
    if (event->type() == QEvent::PaletteChange)
        setActive(isActive_);
    QWidget::changeEvent(event);
}

void FilePane::showMessage(const QString& text)
{
    statusLabel_->setFullText(text);
}

void FilePane::focusAddress() { addressBar_->focusAddress(); }

void FilePane::focusFilter() { addressBar_->showFilter(); }

void FilePane::selectAll()
{
    table_->selectAll();
}

void FilePane::clearSelection()
{
    table_->clearSelection();
    repaintRows();
}

void FilePane::repaintRows()
{
    table_->viewport()->update();
}

void FilePane::refuseAsTarget()
{
    archiveView_->refuseTarget();
}

void FilePane::setColumnsName(const QString& name)
{
    table_->setAutosaveName(name);
}

void FilePane::keepRowsInView(int rows)
{
    table_->setMinimumHeight(table_->horizontalHeader()->sizeHint().height()
                            + rows * table_->verticalHeader()->defaultSectionSize() + 2 * table_->frameWidth()
                            + table_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, table_));
}
