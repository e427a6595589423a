#pragma once

#include "app/LauncherBadge.h"
#include "pane/FilePane.h"
#include "pane/PaneHost.h"
#include "pane/PaneOptions.h"
#include "transfer/AdminTransfer.h"
#include "transfer/ConflictInfo.h"
#include "transfer/TransferJob.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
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
class QTimer;
class QueuePanel;
class RootView;
class TransferQueue;
class WindowMinimum;

// The controller of the one main window: it builds the window with one to four
// sides of tabbed panes and the transfer-queue panel, owns the transfer queue,
// keeps track of the active pane, and is the only pane host.
class TitleStrip;
class MainController : public QObject, public PaneHost {
    Q_OBJECT
public:
    // `folders`: the folders that open in the sides' selected tabs, one per side
    // in order. Unless `checked`, they are launch arguments (LaunchArgs::candidates)
    // still to be checked; that is done in the background with the saved tabs.
    explicit MainController(const std::vector<std::string>& folders = {}, bool checked = true,
                            QObject* parent = nullptr);
    ~MainController() override;

    // ---- PaneHost
    QObject* hostObject() override { return this; }
    void setActive(FilePane* pane) override;
    std::vector<FilePane*> currentPanes() const override;
    FilePane* otherPane() override;
    void transfer(JobKind kind, FilePane* from) override;
    TransferQueue* transferQueue() override { return queue_.get(); }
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

    // ---- Transfers
    // `reported`: the state the job had when the queue reported it. A new job
    // opens the panel even when it has already finished by the time the report
    // is handled (a small copy); everything else looks at the job as it is now.
    void jobChanged(const TransferJobPtr& job, std::optional<JobState> reported = std::nullopt);
    void tick();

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
    // Ends the worker thread (after saveSettings at quit): nothing may hang the exit.
    void stopTransfers();
    // Cancels every pane's background work and the media reads not yet started:
    // the thread pool the exit waits for is then free within a moment.
    void stopBackgroundWork();

    // A second start handed these folders over: they open like command-line folders.
    void openFolders(const std::vector<std::string>& folders);
    // Shows, raises and activates the window.
    void bringToFront();

    // ---- Access for the application and tests
    MainWindow* window() const { return window_; }
    const std::vector<PaneTabs*>& tabSets() const { return tabSets_; }
    // The saved tabs are checked off the main thread: the sides are empty until then.
    bool tabsRestored() const { return restored_; }
    FilePane* activePane() const { return active_; }
    QueuePanel* queuePanel() const { return queuePanel_; }
    NavPane* navPane() const { return navPane_; }
    QSplitter* mainSplit() const { return mainSplit_; }
    QSplitter* panesSplit() const { return panesSplit_; }
    QSplitter* outerSplit() const { return outerSplit_; }
    int queueHeight() const { return queueHeight_; }
    Commands* commands() const { return commands_; }
    // The switches every pane of the window follows.
    const std::shared_ptr<PaneOptions>& paneOptions() const { return paneOptions_; }
    CommandBar* commandBar() const { return commandBar_; }
    FunctionKeyBar* fkeyBar() const { return fkeyBar_; }
    TitleStrip* titleStrip() const { return titleStrip_; }
    void showTitleStrip(bool shown);

    // Seams: the conflict question and the administrator run (tests answer them).
    std::function<ConflictChoice(const TransferJob&, ConflictInfo&)> askConflict;
    std::function<std::optional<QString>(const std::vector<DeniedEntry>&)> runAsAdmin;
    // Called when an administrator run has ended (tests wait on it).
    std::function<void()> onAdminDone;

    static QString sideName(int index);
    // The texts of the administrator offer (count, kind), in the interface language.
    static QString adminQuestion(int count, bool isMove);

private:
    FilePane* makePane(const QString& side);
    void restoreTabs(const std::vector<std::string>& folders, bool checked);
    void openRestoredTabs(const std::vector<std::vector<std::string>>& paths, const std::vector<int>& selected);
    void offerAdminRetry(const TransferJobPtr& job);
    void copyOutOfArchive(FilePane* source, const std::string& destination);
    void navigateActive(const std::string& path);
    PaneTabs* activeSet() const;
    void restoreGeometry();
    void installShortcuts();
    // Ctrl+B and Ctrl+P until the menu bar carries them.
    void installViewShortcuts();
    void installTitleStrip();
    void startDesktopLaunch();

    std::shared_ptr<PaneOptions> paneOptions_ = std::make_shared<PaneOptions>();
    std::unique_ptr<TransferQueue> queue_;
    std::vector<CancelTokenPtr> extractions_; // copies out of archives under way; cancelled on quit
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
    QTimer* timer_ = nullptr;
    int queueHeight_ = 200;
    LauncherBadge badge_;
    bool stopped_ = false;
    bool restored_ = false;
};
