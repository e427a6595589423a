#include "app/MainController.h"
#include "app/WindowMenu.h"

#include "app/FrameAutosave.h"
#include "app/CommandBar.h"
#include "app/Commands.h"
#include "app/extras/DesktopLaunch.h"
#include "app/FunctionKeyBar.h"
#include "app/MainWindow.h"
#include "app/MenuBuilder.h"
#include "app/QueuePanel.h"
#include "app/RootView.h"
#include "app/ShellSettings.h"
#include "app/extras/UpdateCheck.h"
#include "platform/Background.h"
#include "transfer/ConflictDialog.h"
#include "core/Settings.h"
#include "pane/FilePane.h"
#include "pane/NavPane.h"
#include "pane/PaneTable.h"
#include "pane/PaneTabs.h"
#include "transfer/TransferQueue.h"
#include "tools/NetworkTool.h"
#include "app/extras/PlinkarLink.h"
#include "app/extras/TitleStrip.h"
#include "app/CornerFit.h"
#include "app/WindowMinimum.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QLayout>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <algorithm>

#include "core/Archives.h"

QString MainController::sideName(int index)
{
    return QString::fromLatin1(ShellSettings::sideNames[index]);
}

MainController::MainController(const std::vector<std::string>& folders, bool checked, QObject* parent)
    : QObject(parent)
{
    navPane_ = new NavPane;
    // The queue's worker starts at once; it reports nothing before a job exists.
    queue_ = std::make_unique<TransferQueue>();
    askConflict = [](const TransferJob& job, ConflictInfo& info) { return Dialogs::conflict(job, info); };
    runAsAdmin = [](const std::vector<DeniedEntry>& entries) { return AdminTransfer::run(entries); };

    mainSplit_ = new QSplitter(Qt::Horizontal);
    panesSplit_ = new QSplitter(Qt::Horizontal);
    outerSplit_ = new QSplitter(Qt::Vertical);
    for (QSplitter* split : {mainSplit_, panesSplit_, outerSplit_}) {
        split->setHandleWidth(1);
        split->setChildrenCollapsible(false);
    }

    paneOptions_->setShowHidden(Settings::getBool(QStringLiteral("ShowHidden"), true));
    paneOptions_->setAutoSizes(Settings::getBool(QStringLiteral("AutoSizes"), true));
    PaneTable::rowSelect = Settings::getBool(QStringLiteral("RowSelect"), true);
    paneOptions_->setUseViewer(Settings::getBool(QStringLiteral("Viewer"), true));

    queuePanel_ = new QueuePanel(*queue_);

    const int sides = ShellSettings::paneCount();
    for (int i = 0; i < sides; ++i) {
        const QString side = sideName(i);
        tabSets_.push_back(new PaneTabs([this, side] { return makePane(side); }));
    }

    window_ = new MainWindow;
    window_->setWindowTitle(QStringLiteral("Tarvelo"));
    window_->setWindowOpacity(ShellSettings::windowOpacity());
    // 640 × 400 unless the window's parts need more (longer texts, the queue panel).
    minimum_ = new WindowMinimum(window_, QSize(640, 400));
    window_->resize(1280, 780);
    restoreGeometry();
    installShortcuts();

    QPointer<MainController> self(this);
    // Secure-shell and file-transfer sessions open in the active pane's terminal.
    NetworkTool::openSession = [self](const QString& title, const std::vector<std::string>& argv) {
        if (!self || !self->active_)
            return false;
        self->active_->showSession(title, argv);
        return true;
    };
    // The network window's volumes button does what the Go menu's item does.
    NetworkTool::showVolumes = [self] {
        if (self && self->commands_)
            self->commands_->goVolumes();
    };
    for (PaneTabs* set : tabSets_)
        set->onCurrentChanged = [self](FilePane* pane) {
            if (self)
                self->setActive(pane);
        };

    for (PaneTabs* set : tabSets_)
        panesSplit_->addWidget(set);
    const QString splitName = ShellSettings::panesSplitName(sides);
    const QByteArray splitState = ShellSettings::restoreState(splitName);
    const bool splitRestored = !splitState.isEmpty() && panesSplit_->restoreState(splitState);

    // The window's frame and the dividers are stored as they change.
    frames_ = new FrameAutosave(window_, QStringLiteral("TarveloMain"), panesSplit_, splitName, this);

    queuePanel_->onClose = [self] {
        if (self)
            self->showQueue(false);
    };
    queuePanel_->onOpenFolder = [self](const std::string& path) {
        if (self)
            self->navigateActive(path);
    };

    outerSplit_->addWidget(panesSplit_);
    outerSplit_->addWidget(queuePanel_);
    // The panes take up the window's size changes; the panel keeps its height.
    outerSplit_->setStretchFactor(0, 1);
    outerSplit_->setStretchFactor(1, 0);
    queuePanel_->hide();
    // The navigation pane stays in the split, hidden while it is not shown; the
    // sides take up the window's size changes.
    mainSplit_->addWidget(navPane_);
    mainSplit_->addWidget(outerSplit_);
    mainSplit_->setStretchFactor(0, 0);
    mainSplit_->setStretchFactor(1, 1);
    navPane_->hide();
    navPane_->onNavigate = [self](const std::string& path) {
        if (self)
            self->navigateActive(path);
    };

    // One command table drives the bars and the menu bar.
    commands_ = new Commands(*this);
    commandBar_ = new CommandBar(*commands_);
    fkeyBar_ = new FunctionKeyBar(*commands_);
    fkeyBar_->setVisible(Settings::getBool(QStringLiteral("FKeys"), true));
    root_ = new RootView(commandBar_, mainSplit_, fkeyBar_);
    window_->setCentralWidget(root_);

    queue_->resolveConflict = queue_->onMainThread([self](const TransferJobPtr& job, ConflictInfo& info) {
        if (!self)
            return ConflictChoice::cancelJob;
        self->showQueue(true);
        return self->askConflict(*job, info);
    });
    queue_->onJobChanged = [self, context = QPointer<QObject>(this)](const TransferJobPtr& job) {
        // Any thread: hop to the main thread; the controller stops the worker
        // before it goes, so the context is alive whenever the worker posts.
        if (!context)
            return;
        const JobState reported = job->state.load(std::memory_order_relaxed);
        Background::post(self, [self, job, reported] { self->jobChanged(job, reported); });
    };

    timer_ = new QTimer(this);
    timer_->setInterval(500);
    connect(timer_, &QTimer::timeout, this, &MainController::tick);
    timer_->start();

    Archives::cleanTemp();

    restoreTabs(folders, checked);
    queueHeight_ = Settings::getInt(QStringLiteral("QueueHeight"), 200);

    window_->show();
    window_->raise();
    window_->activateWindow();
    // Lay the window out now, so that the panel and the dividers are placed
    // against the real heights and widths.
    window_->layout()->activate();
    root_->layout()->activate();
    if (!splitRestored)
        panesSplit_->setSizes(QList<int>(sides, 1000)); // equal widths

    showQueue(Settings::getBool(QStringLiteral("QueueVisible"), true));
    showNav(Settings::getBool(QStringLiteral("NavPane"), false));
    window_->setMenuBar(MenuBuilder::build(*commands_));
    installTitleStrip();

    installViewShortcuts();
    UpdateCheck::checkAtStartup();
    startDesktopLaunch();
}

void MainController::startDesktopLaunch()
{
    DesktopLaunch& launch = DesktopLaunch::shared();
    launch.onTrigger = [w = QPointer<QWidget>(window_)] { WindowMenu::raise(w); };
    launch.apply();
    DesktopLaunch::describe(commands_->action("toggleDesktopLaunch"));
}

MainController::~MainController()
{
    stopTransfers();
    delete window_;
}

FilePane* MainController::makePane(const QString& side)
{
    auto* pane = new FilePane(paneOptions_);
    pane->setHost(this);
    FilePane* sideCurrent = nullptr;
    for (size_t i = 0; i < tabSets_.size(); ++i)
        if (sideName(int(i)) == side)
            sideCurrent = tabSets_[i]->current();
    pane->table->setAutosaveName(QStringLiteral("TarveloPane") + side);
    pane->setSide(side);
    // A small window still shows a few rows of each list: the queue panel gives way first.
    PaneTable* table = pane->table;
    table->setMinimumHeight(table->horizontalHeader()->sizeHint().height()
                            + 4 * table->verticalHeader()->defaultSectionSize() + 2 * table->frameWidth()
                            + table->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, table));
    if (sideCurrent) {
        pane->setSort(sideCurrent->sortKey, sideCurrent->sortAscending);
    } else {
        const QString key = Settings::getString(side + QStringLiteral("Sort")).value_or(QStringLiteral("name"));
        pane->setSort(key, Settings::getBool(side + QStringLiteral("Asc"), true));
    }
    return pane;
}

void MainController::setActive(FilePane* pane)
{
    active_ = pane;
    for (PaneTabs* set : tabSets_)
        for (FilePane* p : set->panes())
            p->setActive(p == pane);
}

std::vector<FilePane*> MainController::currentPanes() const
{
    std::vector<FilePane*> out;
    for (PaneTabs* set : tabSets_)
        out.push_back(set->current());
    return out;
}

PaneTabs* MainController::activeSet() const
{
    for (PaneTabs* set : tabSets_) {
        const auto& panes = set->panes();
        if (active_ && std::find(panes.begin(), panes.end(), active_.data()) != panes.end())
            return set;
    }
    return nullptr;
}

FilePane* MainController::otherPane()
{
    const int n = int(tabSets_.size());
    int i = 0;
    if (PaneTabs* set = activeSet())
        i = int(std::find(tabSets_.begin(), tabSets_.end(), set) - tabSets_.begin());
    return tabSets_[size_t((i + 1) % n)]->current();
}

void MainController::cycleTab(FilePane*, int step)
{
    PaneTabs* set = activeSet();
    (set ? set : tabSets_.front())->cycle(step);
}

void MainController::navigateActive(const std::string& path)
{
    if (!active_)
        return;
    active_->navigate(path, true, {});
    active_->focusList();
}

bool MainController::queueShown() const
{
    return !queuePanel_->isHidden();
}

void MainController::showQueue(bool show)
{
    if (show == queueShown())
        return;
    if (commands_)
        commands_->setChecked("toggleQueue", show);
    if (!show) {
        queueHeight_ = queuePanel_->height();
        queuePanel_->hide();
        return;
    }
    const int available = outerSplit_->height();
    const int h = std::max(120, std::min(available / 2, queueHeight_));
    queuePanel_->show();
    auto place = [this, h] {
        if (!queueShown())
            return;
        const int total = outerSplit_->height();
        outerSplit_->setSizes({std::max(0, total - h), h});
    };
    place();
    // Once more after the window's layout has settled.
    QTimer::singleShot(0, this, place);
    queuePanel_->refresh();
}

bool MainController::navShown() const { return !navPane_->isHidden(); }

void MainController::showNav(bool show)
{
    if (show == navShown())
        return;
    Settings::set(QStringLiteral("NavPane"), show);
    if (!show) {
        Settings::set(QStringLiteral("NavWidth"), navPane_->width());
        navPane_->hide();
        return;
    }
    navPane_->refresh();
    navPane_->show();
    const int width = Settings::getInt(QStringLiteral("NavWidth"), 190);
    QPointer<MainController> self(this);
    QTimer::singleShot(0, this, [self, width] {
        if (!self || !self->navShown())
            return;
        const int total = self->mainSplit_->width();
        self->mainSplit_->setSizes({width, std::max(0, total - width - self->mainSplit_->handleWidth())});
    });
}

void MainController::bringToFront()
{
    window_->show();
    if (window_->isMinimized())
        window_->showNormal();
    window_->raise();
    window_->activateWindow();
}

void MainController::openFolders(const std::vector<std::string>& folders)
{
    for (size_t i = 0; i < folders.size() && i < tabSets_.size(); ++i)
        if (FilePane* pane = tabSets_[i]->current())
            pane->navigate(folders[i], true, {});
    bringToFront();
    if (!folders.empty())
        if (FilePane* first = tabSets_.front()->current()) {
            first->activate();
            first->focusList();
        }
}

void MainController::restoreGeometry()
{
    const QByteArray saved = ShellSettings::restoreState(QStringLiteral("TarveloMain"));
    if (!saved.isEmpty() && window_->restoreGeometry(saved))
        return;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window_->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window_->move(frame.topLeft());
    }
}

void MainController::installTitleStrip()
{
    PlinkarLink& link = PlinkarLink::shared();
    titleStrip_ = new TitleStrip([&link] { link.send(QStringLiteral("prev")); },
                                 [&link] { link.send(QStringLiteral("playpause")); },
                                 [&link] { link.send(QStringLiteral("next")); });
    // The window manager owns the title bar: the strip sits at the menu bar's
    // right end, or at the command bar's when the menus live outside the window.
    QMenuBar* bar = window_->menuBar();
    if (bar && !bar->isNativeMenuBar()) {
        bar->setCornerWidget(titleStrip_, Qt::TopRightCorner);
        // In a narrow window the strip gives way to the menus.
        cornerFit_ = new CornerFit(bar, titleStrip_);
    } else if (auto* row = qobject_cast<QBoxLayout*>(commandBar_->layout()))
        row->addWidget(titleStrip_);
    titleStrip_->update(link);
    QPointer<TitleStrip> strip(titleStrip_);
    link.onChange = [strip, &link] {
        if (strip)
            strip->update(link);
    };
    showTitleStrip(Settings::getBool(QStringLiteral("Plinkar"), true));
}

void MainController::showTitleStrip(bool shown)
{
    if (cornerFit_)
        cornerFit_->setWanted(shown);
    else if (titleStrip_)
        titleStrip_->setVisible(shown);
    // Nobody sees the player's state while the strip is hidden: no requests then.
    if (shown)
        PlinkarLink::shared().start();
    else
        PlinkarLink::shared().stop();
}
