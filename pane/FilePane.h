#pragma once

#include "platform/CancelToken.h"
#include "core/FileItem.h"
#include "pane/HomeView.h"
#include "pane/PaneListing.h"
#include "pane/PaneHistory.h"
#include "pane/PaneKeyMap.h"
#include "pane/SizeLookup.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class ArchiveView;
class ItemActions;
class PaneAddressBar;
class PaneClipboard;
class PaneDrop;
class PaneHost;
class PaneInput;
class PaneMenus;
class QKeyEvent;
class PaneModel;
class PaneOptions;
class PaneSelection;
class PaneSession;
class PaneTable;
class PaneWatcher;
class PreviewView;
class StatusLabel;
class TerminalView;
class QSplitter;
class QTimer;

// One file list of the main window: a real folder, a folder inside an archive
// (an archive virtual path) or the home screen, under its address bar (back,
// forward, up, address box, filter field: PaneAddressBar), with the table and
// a status line.
//
// What it lists, and the loading, are its PaneListing's. The keyboard cursor
// and the selection (`selection()`) are separate: `selectedItems()` never
// falls back to the cursor row. Back, forward and the address history are
// `history()`.
class FilePane : public QWidget {
    Q_OBJECT
public:
    // A pane with switches of its own (a pane outside the window, a test).
    explicit FilePane(QWidget* parent = nullptr);
    // A pane of the window: `options` is shared by all of its panes.
    explicit FilePane(std::shared_ptr<PaneOptions> options, QWidget* parent = nullptr);
    ~FilePane() override;

    // The switches this pane follows (hidden items, folder sizes, viewer, visits, cut).
    PaneOptions& options() const { return *options_; }

    // Lists a real folder; runs on a background thread. Tests replace it to
    // hold a listing back.
    void setLister(PaneListing::Lister lister);
    void setLister(PaneListing::ProgressLister lister);

    // The pseudo-path of the home screen.
    static inline const std::string& homePath = PaneListing::homePath;

    // ---- Owner and side.
    // The host is held weakly (through its hostObject()).
    void setHost(PaneHost* host);
    PaneHost* host() const;
    const QString& side() const { return side_; }
    // Loads the side's settings: font size (side + "FontSize", 9 to 32) and row height.
    void setSide(const QString& side);
    int fontSize() const { return fontSize_; }

    // ---- State read and driven by the main controller.
    // Runs after the shown path changes, a failed load reverts it, or a
    // session opens or closes (the tab's title follows).
    void setOnPathChanged(std::function<void()> onPathChanged) { onPathChanged_ = std::move(onPathChanged); }
    // The shown path, the items read there, the rule that makes the rows.
    const PaneListing& listing() const { return *listing_; }
    // The running folder size computation's token; null before the first one.
    const CancelTokenPtr& sizeToken() const { return sizeToken_; }
    bool isActive() const { return isActive_; }

    // The table's rows: the listing's items under its hidden rule, filter and sort.
    const FileItems& shown() const;
    // The cursor and the selection of the shown rows.
    PaneSelection& selection() const { return *selection_; }
    // Back, forward and the address history.
    PaneHistory& history() { return history_; }
    const PaneHistory& history() const { return history_; }
    // The buttons, the address box and the filter field above the list.
    PaneAddressBar& addressBar() const { return *addressBar_; }

    // The pane's parts, for its helpers and tests.
    QWidget* activeBar() const { return activeBar_; } // the strip coloured while the pane is active
    PaneTable* table() const { return table_; }
    PaneModel* model() const { return model_; }
    StatusLabel* statusLabel() const { return statusLabel_; }
    QSplitter* split() const { return split_; } // the list, and the preview beside it
    PreviewView* preview() const { return preview_; } // null until the preview is first shown

    // ---- Activation, title, focus, end.
    void setActive(bool active);
    // Asks the host to make this pane active when it is the current tab of a side.
    void activate();
    QString displayTitle() const;
    void focusList();
    // Stops the watcher, pending reload, size computation, checksum run and any load.
    void shutdown();
    // Cancels the work this pane has running in the background (folder sizes,
    // checksums, preview reads), so that quitting never waits for it.
    void stopBackgroundWork();
    // The home screen, made on first use.
    HomeView* homeView();
    bool hasHomeView() const { return homeView_ != nullptr; }

    // ---- Verbs for the window's commands: the controller and its parts go
    // through these, never through the pane's widgets.
    // The shown path: a folder, an archive virtual path, or homePath.
    const std::string& path() const { return listing_->path(); }
    const QString& sortColumn() const { return listing_->params().sortKey; }
    bool sortsAscending() const { return listing_->params().ascending; }
    // Puts `text` on the status line until the next status update.
    void showMessage(const QString& text);
    // The address box takes the focus with its text selected, ready to be typed over.
    void focusAddress();
    // The filter field shows and takes the focus.
    void focusFilter();
    void selectAll();
    // Drops the selection and repaints the rows (after the selection style changed).
    void clearSelection();
    // Repaints the visible rows: sizes or transfer marks changed underneath.
    void repaintRows();
    // True while a terminal session is shown in place of the list.
    bool hasSession() const { return sessionBox() != nullptr; }
    // The refusal, in this pane's status line, of files aimed at it while it
    // shows an archive's inside.
    void refuseAsTarget();
    // The name the list's column widths and order are stored under.
    void setColumnsName(const QString& name);
    // The list keeps at least `rows` rows (with its header and scroll bar) in
    // view when the window is made small.
    void keepRowsInView(int rows);

    // ---- Navigation, loading, history.
    void navigate(const std::string& path, bool record, const std::vector<std::string>& select = {});
    // A tab opened again at start: `find` runs off the main thread, on a thread
    // nobody waits for, and names the place to enter (a folder, an archive path
    // or the home screen), or nothing when the place is gone. Until it answers
    // the pane shows that it waits for `shown`; when it names nothing, `gone`
    // runs instead of the refusal's beep.
    void restore(const std::string& shown, std::function<std::optional<std::string>()> find,
                 std::function<void()> gone);
    // True while the pane has no place yet and waits for its folder to answer.
    bool waiting() const { return listing_->path().empty() && !waitingFor_.empty(); }
    // The place the tab stands for: the shown path, or the one it waits for.
    const std::string& tabPath() const { return waiting() ? waitingFor_ : listing_->path(); }
    // A path as navigation takes it: expands a leading "~", makes relative
    // names start at "/", standardises. Every byte of every name is kept, so a
    // folder whose name begins or ends with a space is entered as it is.
    static std::string resolve(const std::string& path);
    // Typed text: trims spaces and tabs at both ends, then as `resolve`.
    static std::string normalize(const std::string& typed);
    void reload();
    // Stops the load under way, if any, and shows again what was shown before
    // it; false when no load was running.
    bool stopLoading();
    // The user's Refresh: the listing again, and the folder sizes it showed
    // measured again, since a change deep inside a folder is seen by no watch.
    void refresh();
    void goBack();
    void goForward();
    void goUp();
    bool isWatching() const;
    bool reloadPending() const;
    // True while the shown path lies inside an archive.
    bool inArchive() const { return listing_->inArchive(); }
    // The archive file whose inside the pane shows; empty outside archives.
    std::string shownArchive() const { return inArchive() ? watchTarget_ : std::string(); }

    // ---- Filtering, sorting, selection.
    void refilter(const std::vector<std::string>& select, bool cursorOnly);
    void refilterKeeping();
    // Reads the shown folder again for a change this pane made itself: `select`
    // is selected once the new listing is in.
    void reloadSelecting(const std::vector<std::string>& select);
    void setSort(const QString& key, bool ascending);
    FileItems selectedItems() const;
    std::vector<std::string> selectedPaths() const;
    void invertSelection();
    void moveCursor(int row);

    // ---- Preview beside the list.
    // Shows or hides the preview and stores the choice for the side.
    void showPreview(bool show);
    bool previewShown() const;
    // Where the list ends when the preview is shown in a split of this width.
    static int previewDivider(int splitWidth);

    // ---- Columns.
    // Reloads one column's cells in the visible rows (late data).
    void refreshColumn(const QString& id);
    // Shows or hides a column (the header menu's action).
    void toggleColumn(const QString& id);

    // ---- Status line, folder sizes, checksums.
    void updateStatus();
    void computeSizes(bool force);
    void computeChecksums(const QString& kind);

    // ---- Terminal session in place of the list (PaneSession).
    // Opens a session running argv, closing any open one first; the tab shows `title`.
    void showSession(const QString& title, const std::vector<std::string>& argv);
    // Closes the open session, if any, and shows the list or the home screen
    // again; the focus is left alone.
    void closeSession();
    // The session's bar and terminal; null exactly while no session is open.
    QWidget* sessionBox() const;
    // The open session's terminal, or null.
    TerminalView* session() const;
    // The tab title while a terminal session is open.
    std::optional<QString> sessionTitle() const;

    // ---- Keyboard and mouse in the list (PaneKeyMap, PaneInput).
    // The list's key map; true when the key was used.
    bool handleKey(QKeyEvent* event);
    // The keys the home screen hands on (Tab, Ctrl+Tab, F4, Backspace); true when used.
    bool handleHomeKey(QKeyEvent* event);
    // The back, forward and middle mouse buttons at a point of the list's viewport.
    void otherMouse(Qt::MouseButton button, const QPoint& at);
    // Changes the list's font size by `step` points (rounded, kept within 9 to 32).
    void zoomFont(double step);

    // ---- Item actions (ItemActions).
    void open(const FileItemPtr& item);
    // The cursor item, the one selected item, or every selected file.
    void openSelected();
    // Starts the in-place rename of the first selected row, else the cursor row.
    void beginRename();
    void newFolder();
    // Moves the selection to the Trash, or after a question deletes it for good.
    void deleteSelected(bool permanent);

    // ---- Clipboard, drag and drop (PaneClipboard, PaneDrop).
    void copySelection(bool cut);
    void paste();

    // ---- Archive contents (ArchiveView).
    // True, with a beep, while the pane shows the home screen or an archive's inside.
    bool refuseInArchive();
    // Real paths for the items: their own outside an archive, else extracted
    // copies (into `to`, or a new private folder). `done` runs on the main thread.
    void materialize(const FileItems& items, const std::optional<std::string>& to,
                     std::function<void(const std::vector<std::string>&)> done);

    // The helpers behind the verbs above.
    ItemActions* actions() const { return actions_; }
    PaneClipboard* clipboard() const { return clipboard_; }
    PaneDrop* drop() const { return drop_; }
    ArchiveView* archiveView() const { return archiveView_; }
    PaneMenus* menus() const { return menus_; }

signals:
    // A listing (or its failure) has been applied to the pane.
    void listingApplied();
    void renameRequested(int row);

protected:
    void changeEvent(QEvent* event) override;

private:

    // Makes the helpers above and the input filter; part of build().
    void attachHelpers();
    // Runs a command of the list's key map; false when the key turned out not to be used.
    bool runKey(PaneKeyMap::Command command);

    void build();

    void navigateHome(bool record);
    void enter(const std::string& p, bool isFolder, const std::optional<std::string>& archiveFile, bool record,
               const std::vector<std::string>& select, bool rememberAfter);
    // What the status read of a place found: a folder, an archive path (with its file) or the home screen.
    struct Check {
        std::string path;
        bool folder = false;
        std::optional<std::string> archiveFile;
        bool there() const { return folder || archiveFile || path == homePath; }
    };
    static Check check(const std::string& path);
    // Enters the first of `candidates` that is a folder or lies in an archive;
    // with none, the navigation is refused (about the last one).
    void checkAndEnter(std::vector<std::string> candidates, bool record, const std::vector<std::string>& select,
                       bool rememberAfter);
    // Enters what a status read found, unless a newer navigation has begun since `ticket`.
    void entered(const Check& c, uint64_t ticket, bool record, const std::vector<std::string>& select,
                 bool rememberAfter);
    // A pane without a place yet shows that it waits for `path`.
    void showWaiting(const std::string& path);
    void stopWaiting();
    // Loads the shown path; a failure returns to `revertTo` when set.
    void load(const std::vector<std::string>& select, std::optional<std::string> revertTo, bool cursorOnly);
    void applyLoad(PaneListing::Loaded& loaded, const std::vector<std::string>& select,
                   const std::optional<std::string>& revertTo, bool cursorOnly);
    // The status line while a long load runs: the entries read so far (-1: unknown).
    void showLoading(int64_t count);
    // Shows `previous` again (its path, watch and title) after its successor's load failed or stopped.
    void returnTo(const std::string& previous);
    void addressEntered(const std::string& typed);
    void remember(const std::string& path);
    // Watches `target`: the folder at `path`, or the archive file that holds it.
    void watch(const std::string& path, const std::string& target);
    void scheduleReload();
    void showList();

    void applyRows(PaneListing::Rows rows, const std::vector<std::string>& select, bool cursorOnly);
    void onSortIndicatorChanged(int column, Qt::SortOrder order);
    void filterChanged(const QString& text);
    void updatePreview();
    void placePreviewDivider();

    QString statusText() const;
    void sizeProgress(const std::string& path, bool complete, bool last, const CancelTokenPtr& token);
    // computeSizes with the way a finished size is treated.
    void measureListed(SizeLookup::Measure measure);
    void measureSizes(std::vector<std::string> targets, SizeLookup::Measure measure);
    // Drops the cached sizes of `paths` (with the folders above and below them);
    // the listed folders that showed one of them are measured again after the
    // next listing.
    void dropSizes(const std::vector<std::string>& paths);
    // The entries the watch reported since the last reload lose their sizes.
    void dropTouchedSizes();
    int rowOfFolder(const std::string& path);

    std::shared_ptr<PaneOptions> options_;
    std::function<void()> onPathChanged_;
    CancelTokenPtr sizeToken_;
    bool isActive_ = false;
    QWidget* activeBar_ = nullptr;
    PaneTable* table_ = nullptr;
    PaneModel* model_ = nullptr;
    StatusLabel* statusLabel_ = nullptr;
    QSplitter* split_ = nullptr;
    PreviewView* preview_ = nullptr; // beside the list while it is one of the split's widgets
    ItemActions* actions_ = nullptr;
    PaneClipboard* clipboard_ = nullptr;
    PaneDrop* drop_ = nullptr;
    ArchiveView* archiveView_ = nullptr;
    PaneMenus* menus_ = nullptr;
    PaneListing* listing_ = nullptr;
    QPointer<QObject> hostObject_;
    PaneHost* host_ = nullptr;
    QString side_ = QStringLiteral("Left");
    int fontSize_ = 13;
    int shownFolders_ = 0;
    int shownSized_ = 0; // shown folders and packages: none spares a scan of every row
    std::optional<std::unordered_map<std::string, int>> folderRows_; // path -> row, built on demand
    std::set<std::string> touched_;       // entry names the watch reported, "" for the folder itself
    std::vector<std::string> remeasure_;  // folders whose dropped sizes are measured after the listing
    bool entering_ = false;               // the load under way shows a folder just entered
    std::string watchTarget_;         // the file watched for the shown path
    std::string previousWatchTarget_; // the one before it, for a failed load's return
    uint64_t navigateTicket_ = 0;
    std::string waitingFor_; // the place a pane without one waits for, until its status read answers
    std::optional<std::string> loadRevert_; // where the running load returns to when it fails or is stopped
    CancelTokenPtr checksumToken_;
    PaneWatcher* watcher_ = nullptr;
    std::shared_future<void> watchArmed_; // ready once the shown folder is watched
    QTimer* reloadWork_ = nullptr;
    HomeView* homeView_ = nullptr;
    QWidget* header_ = nullptr;
    PaneSession* sessionHelper_ = nullptr; // made with the first session
    PaneInput* input_ = nullptr;
    PaneSelection* selection_ = nullptr;
    PaneAddressBar* addressBar_ = nullptr;
    PaneHistory history_;
};
