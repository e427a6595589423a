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
    : QWidget(parent), options_(std::move(options)), listing_(new PaneListing(FileItem::list, this))
{
    listing_->setShowHidden(options_->showHidden());
    build();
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
}

void FilePane::setLister(PaneListing::Lister lister) { listing_->setLister(std::move(lister)); }

FilePane::~FilePane() = default;

void FilePane::build()
{
    activeBar = new QWidget(this);
    activeBar->setFixedHeight(2);
    activeBar->setAutoFillBackground(true);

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
    headerLayout->addWidget(activeBar);
    headerLayout->addWidget(addressBar_);

    model = new PaneModel(this);
    model->onMediaRead = [weak = QPointer<FilePane>(this)] {
        if (weak)
            weak->refreshColumn(QStringLiteral("media"));
    };
    table = new PaneTable(this);
    table->pane = this;
    table->setOptions(options_);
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
    if (listing_->path() == homePath)
        return Lang::text("Home", "Accueil");
    if (listing_->path() == "/")
        return QStringLiteral("/");
    return VisibleText::path(Sys::lastComponent(listing_->path()));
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
    if (listing_->path() == homePath)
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

void FilePane::showMessage(const QString& text)
{
    statusLabel->setFullText(text);
}

void FilePane::focusAddress() { addressBar_->focusAddress(); }

void FilePane::focusFilter() { addressBar_->showFilter(); }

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
