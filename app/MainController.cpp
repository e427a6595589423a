#include "app/MainController.h"

#include "app/CommandBar.h"
#include "app/Commands.h"
#include "app/CornerFit.h"
#include "app/FrameAutosave.h"
#include "app/FunctionKeyBar.h"
#include "app/MainWindow.h"
#include "app/MenuBuilder.h"
#include "app/MenuKeys.h"
#include "app/QueuePanel.h"
#include "app/RootView.h"
#include "app/SessionStore.h"
#include "app/ShellSettings.h"
#include "app/TransferBridge.h"
#include "app/WindowMenu.h"
#include "app/WindowMinimum.h"
#include "app/extras/DesktopLaunch.h"
#include "app/extras/PlinkarLink.h"
#include "app/extras/TitleStrip.h"
#include "app/extras/UpdateCheck.h"
#include "core/Archives.h"
#include "core/PathText.h"
#include "core/Settings.h"
#include "pane/ArchiveView.h"
#include "pane/FilePane.h"
#include "pane/ItemActions.h"
#include "pane/NavPane.h"
#include "pane/PaneTabs.h"
#include "terminal/Pty.h"
#include "tools/MediaInfo.h"
#include "tools/NetworkTool.h"
#include "tools/RenameTool.h"

#include <QGuiApplication>
#include <QImage>
#include <QLayout>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>
#include <algorithm>

namespace {

// How long after the window's start the update check goes out.
constexpr int updateCheckDelayMs = 4000;
// The longest the window waits for its tabs before it shows.
constexpr int showAnywayMs = 300;

} // namespace

MainController::MainController(const std::vector<std::string>& folders, bool checked, QObject* parent)
    : QObject(parent)
{
    navPane_ = new NavPane;
    // The window around the bridge; it is asked only once the window exists.
    TransferBridge::Window around;
    around.panes = [this] { return allPanes(); };
    around.queueShown = [this] { return queueShown(); };
    around.showQueue = [this](bool show) { showQueue(show); };
    around.title = [this] { return window_->windowTitle(); };
    around.setTitle = [this](const QString& title) { window_->setWindowTitle(title); };
    transfers_ = new TransferBridge(std::move(around), this);

    mainSplit_ = new QSplitter(Qt::Horizontal);
    panesSplit_ = new QSplitter(Qt::Horizontal);
    outerSplit_ = new QSplitter(Qt::Vertical);
    for (QSplitter* split : {mainSplit_, panesSplit_, outerSplit_}) {
        split->setHandleWidth(1);
        split->setChildrenCollapsible(false);
    }

    SessionStore::loadSwitches(*paneOptions_);
    const SessionStore::Panels panels = SessionStore::savedPanels();

    queuePanel_ = transfers_->panel();

    const int sides = ShellSettings::paneCount();
    for (int i = 0; i < sides; ++i) {
        const QString side = ShellSettings::sideName(size_t(i));
        tabSets_.push_back(new PaneTabs([this, side] { return makePane(side); }));
    }
    session_ = new SessionStore(tabSets_, paneOptions_, this);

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
    fkeyBar_->setVisible(panels.functionKeys);
    root_ = new RootView(commandBar_, mainSplit_, fkeyBar_);
    window_->setCentralWidget(root_);

    Archives::cleanTemp();

    queueHeight_ = panels.queueHeight;
    queueAtStart_ = panels.queueShown;
    navAtStart_ = panels.navShown;
    splitRestored_ = splitRestored;

    // Everything the first picture shows is built before the window maps: from
    // then on the window manager expects quick answers, and a widget added to
    // a shown window is shown on its own, each time asking the display server
    // where the pointer is. So the window maps once its tabs are built and
    // have entered their folders, or after a moment when that is slow (a
    // saved tab on a server that does not answer).
    window_->setMenuBar(MenuBuilder::build(*commands_));
    new MenuKeys(window_, window_->menuBar());
    installTitleStrip();
    session_->onEntered = [self] {
        if (self)
            self->showWindow();
    };
    session_->restoreTabs(folders, checked);
    QTimer::singleShot(showAnywayMs, this, [self] {
        if (self)
            self->showWindow();
    });
}

void MainController::showWindow()
{
    if (windowShowing_)
        return;
    windowShowing_ = true;
    // Lay the window out at its size first, so that the panels and the
    // dividers are placed against the real heights and widths, and the first
    // picture shows them where they stay.
    window_->layout()->activate();
    root_->layout()->activate();
    if (!splitRestored_)
        panesSplit_->setSizes(QList<int>(int(tabSets_.size()), 1000)); // equal widths
    showQueue(queueAtStart_);
    showNav(navAtStart_);

    // Both panels place themselves once more in the next pass; the window maps after that.
    QTimer::singleShot(0, this, [this] {
        // One picture of the window off screen fills the font, icon and style
        // caches: the first picture on screen then takes half the time.
        QImage warm(window_->size(), QImage::Format_ARGB32_Premultiplied);
        window_->render(&warm);
        window_->show();
        window_->raise();
        window_->activateWindow();
        windowShown_ = true;
        // The keys go to the first side's list, which could not take the
        // focus while its window was hidden.
        if (session_->restored())
            if (FilePane* first = tabSets_.front()->current())
                first->focusList();
        if (onWindowShown)
            onWindowShown();
    });

    // Setting up the secure connection loads the TLS library, which would
    // delay the window's first answers: the check waits until it has settled.
    QTimer::singleShot(updateCheckDelayMs, this, [] { UpdateCheck::checkAtStartup(); });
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
    // The commands' actions go with the window, before the panes: a focus
    // change as the panes go must not reach the command table any more.
    QObject::disconnect(qApp, nullptr, commands_, nullptr);
    delete window_;
}

FilePane* MainController::makePane(const QString& side)
{
    auto* pane = new FilePane(paneOptions_);
    pane->setHost(this);
    FilePane* sideCurrent = nullptr;
    for (size_t i = 0; i < tabSets_.size(); ++i)
        if (ShellSettings::sideName(i) == side)
            sideCurrent = tabSets_[i]->current();
    pane->setColumnsName(QStringLiteral("TarveloPane") + side);
    pane->setSide(side);
    // A small window still shows a few rows of each list: the queue panel gives way first.
    pane->keepRowsInView(4);
    if (sideCurrent)
        pane->setSort(sideCurrent->sortColumn(), sideCurrent->sortsAscending());
    else
        pane->setSort(SessionStore::savedSortKey(side), SessionStore::savedSortAscending(side));
    return pane;
}

std::vector<FilePane*> MainController::allPanes() const
{
    std::vector<FilePane*> out;
    for (PaneTabs* set : tabSets_)
        out.insert(out.end(), set->panes().begin(), set->panes().end());
    return out;
}

bool MainController::tabsRestored() const
{
    return session_->restored() && windowShown_;
}

TransferQueue* MainController::transferQueue()
{
    return &transfers_->queue();
}

void MainController::transfer(JobKind kind, FilePane* from)
{
    transfers_->transfer(kind, from, otherPane());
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
    // Until the window shows: whether it shows with the panel.
    return windowShowing_ ? !queuePanel_->isHidden() : queueAtStart_;
}

void MainController::showQueue(bool show)
{
    if (!windowShowing_) {
        queueAtStart_ = show;
        return;
    }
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

bool MainController::navShown() const { return windowShowing_ ? !navPane_->isHidden() : navAtStart_; }

void MainController::showNav(bool show)
{
    if (show == navShown())
        return;
    Settings::set(QStringLiteral("NavPane"), show);
    if (!windowShowing_) {
        navAtStart_ = show;
        return;
    }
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
    if (!windowShown_)
        return; // it comes to the front as it first shows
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

void MainController::installShortcuts()
{
    // Window-scoped: it never acts in the viewer or a tool window. A running
    // terminal lets this key and Ctrl+Shift+T (the command table's "Terminal in
    // the Pane") through to the window.
    auto* closeSession = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W), window_);
    closeSession->setContext(Qt::WindowShortcut);
    connect(closeSession, &QShortcut::activated, this, [this] {
        if (active_ && active_->hasSession())
            closeTab();
    });
}

void MainController::terminalInPane()
{
    if (!active_)
        return;
    active_->showSession(QStringLiteral("Terminal — ") + pathText(active_->path()), {Pty::defaultShell(), "-l"});
}

void MainController::closeTab()
{
    if (!active_)
        return;
    if (active_->hasSession()) {
        active_->closeSession();
        active_->focusList();
        return;
    }
    if (PaneTabs* set = activeSet())
        set->closeTab(active_);
}

void MainController::toggleNav()
{
    showNav(!navShown());
}

void MainController::togglePreview()
{
    if (active_)
        active_->showPreview(!active_->previewShown());
}

bool MainController::confirmQuit()
{
    return transfers_->confirmQuit(ArchiveView::runningExtractions() + RenameTool::running());
}

void MainController::saveSettings()
{
    transfers_->cancelAll();
    SessionStore::Panels panels;
    panels.functionKeys = fkeyBar_ && !fkeyBar_->isHidden();
    panels.queueShown = queueShown();
    panels.queueHeight = windowShowing_ && queueShown() ? queuePanel_->height() : queueHeight_;
    panels.navShown = navShown();
    if (windowShowing_ && navShown())
        panels.navWidth = navPane_->width();
    session_->save(panels);
    frames_->store();
    // Written behind: the quit waits for it, within a bound, once the loop has
    // ended, as the settings folder may lie on a mount that stopped answering.
}

void MainController::stopTransfers()
{
    transfers_->stop();
}

void MainController::stopBackgroundWork()
{
    for (FilePane* pane : allPanes())
        pane->stopBackgroundWork();
    ItemActions::stopEveryDeletion();
    ArchiveView::stopEveryExtraction();
    RenameTool::stopEvery();
    MediaInfo::stopReading();
}
