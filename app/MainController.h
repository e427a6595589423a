#pragma once

#include "pane/FilePane.h"
#include "pane/PaneHost.h"
#include "pane/PaneOptions.h"
#include "transfer/TransferJob.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <string>
#include <vector>

class CommandBar;
class CornerFit;
class Commands;
class FilePane;
class FunctionKeyBar;
class FrameAutosave;
class MainWindow;
class NavPane;
class PaneTabs;
class QSplitter;
class QueuePanel;
class RootView;
class SessionStore;
class TitleStrip;
class TransferBridge;
class TransferQueue;
class WindowMinimum;

// The controller of the one main window: it builds the window with one to four
// sides of tabbed panes and the transfer-queue panel, keeps track of the active
// pane, and is the only pane host. Its parts hold the logic: the transfer
// bridge (the queue and its reports), the session store (what is kept between
// runs), the command table's commands and the bars.
class MainController : public QObject, public PaneHost {
    Q_OBJECT
public:
    // `folders`: the folders that open in the sides' selected tabs, one per side
    // in order. Unless `checked`, they are launch arguments (LaunchArgs::candidates)
    // still to be checked; the selected tabs do that in the background.
    explicit MainController(const std::vector<std::string>& folders = {}, bool checked = true,
                            QObject* parent = nullptr);
    ~MainController() override;

    // ---- PaneHost
    QObject* hostObject() override { return this; }
    void setActive(FilePane* pane) override;
    std::vector<FilePane*> currentPanes() const override;
    FilePane* otherPane() override;
    void transfer(JobKind kind, FilePane* from) override;
    TransferQueue* transferQueue() override;
    void cycleTab(FilePane* of, int step) override;

    // ---- Layout
    void showQueue(bool show);
    bool queueShown() const;
    // Shows or hides the navigation pane at the left of the sides and stores the choice.
    void showNav(bool show);
    bool navShown() const;
    void toggleNav();
    // Shows the active pane's preview when it is hidden, hides it when it is shown.
    void togglePreview();

    // ---- Commands on the active pane (nothing happens without one)
    // A login shell in a terminal session of the active pane, at its folder.
    void terminalInPane();
    // Closes the active pane's terminal session while one is open (the focus
    // goes back to the list), else the active tab.
    void closeTab();

    // ---- Persistence and quitting
    // Asks about unfinished transfers; true lets the application quit.
    bool confirmQuit();
    // Cancels every job, stores the view settings, the tabs and the geometry.
    void saveSettings();
    // Tells the worker thread to end (after saveSettings at quit) without
    // waiting for it: a worker held by a mount that stopped answering must not
    // hold the quit. It is joined as the controller goes, once the quit's
    // deadline is armed.
    void stopTransfers();
    // Cancels every pane's background work, the media reads not yet started,
    // every deletion under way (which puts back what it set aside) and every
    // batch rename (which keeps what it renamed): the thread pool the exit
    // waits for is then free within a moment.
    void stopBackgroundWork();

    // A second start handed these folders over: they open like command-line folders.
    void openFolders(const std::vector<std::string>& folders);
    // Shows, raises and activates the window.
    void bringToFront();

    // ---- Access for the application and tests
    MainWindow* window() const { return window_; }
    const std::vector<PaneTabs*>& tabSets() const { return tabSets_; }
    // The saved tabs are opened and the window shown (the tabs may still be
    // waiting for their folders to answer).
    bool tabsRestored() const;
    FilePane* activePane() const { return active_; }
    QueuePanel* queuePanel() const { return queuePanel_; }
    NavPane* navPane() const { return navPane_; }
    QSplitter* mainSplit() const { return mainSplit_; }
    QSplitter* panesSplit() const { return panesSplit_; }
    QSplitter* outerSplit() const { return outerSplit_; }
    int queueHeight() const { return queueHeight_; }
    Commands* commands() const { return commands_; }
    // Called once the window has first come on screen.
    std::function<void()> onWindowShown;
    // The switches every pane of the window follows.
    const std::shared_ptr<PaneOptions>& paneOptions() const { return paneOptions_; }
    CommandBar* commandBar() const { return commandBar_; }
    FunctionKeyBar* fkeyBar() const { return fkeyBar_; }
    TitleStrip* titleStrip() const { return titleStrip_; }
    void showTitleStrip(bool shown);
    // The queue, its reports and the administrator retry (tests answer its seams).
    TransferBridge* transfers() const { return transfers_; }

private:
    FilePane* makePane(const QString& side);
    // Every pane of every side.
    std::vector<FilePane*> allPanes() const;
    void navigateActive(const std::string& path);
    PaneTabs* activeSet() const;
    void restoreGeometry();
    void installShortcuts();
    void installTitleStrip();
    void startDesktopLaunch();
    // Maps the window the first time, with the queue and navigation panels as
    // they were left; later calls do nothing.
    void showWindow();

    std::shared_ptr<PaneOptions> paneOptions_ = std::make_shared<PaneOptions>();
    TransferBridge* transfers_ = nullptr;
    SessionStore* session_ = nullptr;
    MainWindow* window_ = nullptr;
    std::vector<PaneTabs*> tabSets_;
    NavPane* navPane_ = nullptr;
    QSplitter* mainSplit_ = nullptr;
    QSplitter* panesSplit_ = nullptr;
    QSplitter* outerSplit_ = nullptr;
    QueuePanel* queuePanel_ = nullptr;
    Commands* commands_ = nullptr;
    CommandBar* commandBar_ = nullptr;
    FunctionKeyBar* fkeyBar_ = nullptr;
    TitleStrip* titleStrip_ = nullptr;
    CornerFit* cornerFit_ = nullptr;
    WindowMinimum* minimum_ = nullptr;
    RootView* root_ = nullptr;
    FrameAutosave* frames_ = nullptr;
    QPointer<FilePane> active_;
    int queueHeight_ = 200;
    bool windowShowing_ = false; // showWindow() has run
    bool windowShown_ = false;   // the window has been shown
    // Until the window shows: the panels it shows with, and whether the
    // dividers were restored (else the sides share the width).
    bool queueAtStart_ = false;
    bool navAtStart_ = false;
    bool splitRestored_ = false;
};
