#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class FilePane;
class MainController;
class PaneTabs;
class QAction;
class QMenu;
class QWidget;

// The main window's commands: one QAction per row of the command table (its
// title and keys, window-scoped, checkable where the command is a switch) and
// the bodies that act on the controller's panes, tabs, view and settings. The
// menus and both button bars run commands only through here.
class Commands : public QObject {
    Q_OBJECT
public:
    explicit Commands(MainController& controller);

    MainController& controller() const { return c_; }
    // The command's action; nullptr for an unknown name.
    QAction* action(std::string_view id) const;
    // Runs a command by name, as a menu item or a bar button does.
    void run(std::string_view id);
    // Sets the check mark of a switch's menu item.
    void setChecked(std::string_view id, bool on);
    bool isChecked(std::string_view id) const;

    // Enables or disables the commands that a text being edited in the main
    // window must receive instead (Move to Trash, Open, Enclosing Folder,
    // Rename, Invert Selection); called on every focus change.
    void validate();
    // True when the main window's focused widget edits text.
    bool editingText() const;

    // Seams for the application: the Quit command (asks, saves, quits) and the
    // end of the running instance after a relaunch has been started.
    std::function<void()> quit;
    std::function<void()> terminate;

    // ---- Panes, tabs and files
    void newFolder();
    void rename();
    void trash();
    void deletePermanently();
    void computeSizes();
    void openSelection();
    void goUp();
    void goBack();
    void goForward();
    void reload();
    void invertSelection();
    void copyToOther();
    void moveToOther();
    void switchPaneAction();
    void newTab();
    void nextTab();
    void prevTab();
    void swapPanes();
    void syncOther();
    void selectAllRows();
    void focusAddress();
    void focusFilter();
    void reveal();
    void revealFolder();
    void getInfo();
    void goHome(const std::string& path);
    void goHomePage();
    // Shows the folder that holds the mounted volumes in the active pane, or
    // the home screen's Disks section when none does (Go menu, network window).
    void goVolumes();
    void openTerminal();
    // Shows the path's folder in the active pane with the cursor on the item and
    // brings the main window to the front (the search windows' "show").
    void revealPath(const std::string& path);
    // The Edit menu: the focused text field of the main window first, else the pane.
    void editCut();
    void editCopy();
    void editPaste();
    void editSelectAll();

    // ---- View, settings and relaunch
    void toggleLink();
    void toggleUpdateCheck();
    void setOpacity(int percent);
    void toggleNav();
    void toggleLook();
    void toggleFKeys();
    void toggleQueue();
    void togglePreview();
    void toggleViewer();
    void toggleHidden();
    void toggleAutoSizes();
    void toggleRowSelect();
    void toggleTheme();
    void setAppearance(int value);
    void setPaneCount(int count);
    void toggleLanguage();
    void setLanguage(bool english);
    void toggleDesktopLaunch();
    void toggleLoginItem();
    void about();

    // The radio items of a View sub-menu ("panes", "appearance", "opacity",
    // "language"); each carries its value as its data.
    void addRadio(std::string_view group, QAction* item);
    // Marks the items whose value is `value`, unmarks the others.
    void markRadio(std::string_view group, int value);
    // Marks the appearance and language items from the setting and the running language.
    void validateRadios();

    // ---- Tool windows
    void checksums();
    void batchRename();
    void search();
    void duplicates();
    void compareFolders();

    // The Tools menu as a new pop-up menu (the command bar's Tools button).
    QMenu* toolsMenu(QWidget* parent);

    // ---- Pop-up menus of the command bar and the favourites
    // Builds the pop-up menu of a command ("showSmartFavorites", "showFavorites",
    // "showChecksumMenu", "showToolsMenu", "showVolumesMenu") and opens it under
    // the button, or at the pointer without one.
    void showPopup(std::string_view id, QWidget* button);
    void clearSmartFavorites();
    void toggleFavorite();
    // The checksum column in the active pane; a kind that is not a text means SHA-256.
    void checksumColumn(const QVariant& kind);

signals:
    // A pop-up menu was built and is about to open (tests read it as data).
    void popupReady(QMenu* menu);

public:

    // The places of the Go menu, computed once: home, Desktop, Documents,
    // Downloads and the applications folder.
    static std::vector<std::pair<std::string_view, std::string>> places();

private:
    FilePane* active() const;
    // Beeps and returns false unless the pane shows a real folder outside any archive.
    bool toolRoot(const FilePane* pane) const;
    PaneTabs* activeSide() const;
    // The stored value is taken back when the user declines the restart.
    bool relaunch();
    void applyLanguage(bool english);
    void define(std::string_view id, std::function<void()> body);

    MainController& c_;
    std::map<std::string, QAction*, std::less<>> actions_;
    std::map<std::string, std::function<void()>, std::less<>> bodies_;
    std::map<std::string, std::vector<QAction*>, std::less<>> radios_;
};
