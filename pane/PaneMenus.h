#pragma once

#include "platform/OpenWith.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <functional>
#include <string>
#include <vector>

class FilePane;

// The list's row menu and its header's column menu. Both are built afresh each
// time they open, from the selection, the kind of the selected items and
// whether the pane shows an archive's inside, so no entry lingers from an
// earlier opening. Commands that need real files act on extracted copies of
// archive members; the folder commands act on the archive file itself.
class PaneMenus : public QObject {
    Q_OBJECT
public:
    explicit PaneMenus(FilePane& pane);

    // Builds the row menu for the current selection and opens it at the point.
    void popupRows(const QPoint& globalPos);
    // Builds the column menu and opens it at the point.
    void popupHeader(const QPoint& globalPos);

    // The menus, made without opening them (tests read and trigger their entries).
    QMenu* rowMenu();
    QMenu* headerMenu();
    // The menu shown last, while it exists.
    QMenu* shown() const { return shown_; }

    // Applications offered under "Open With" for a file (tests replace it).
    static inline std::function<std::vector<OpenWith::App>(const std::string&)> apps = [](const std::string& path) {
        return OpenWith::appsFor(path, 15);
    };

    // The row-menu actions.
    void ctxOpenWith(const QString& appId);
    void ctxOpenOther();
    void ctxReveal();
    void ctxInfo();
    void ctxCopyPath();
    void ctxTerminal();
    void ctxRevealFolder();
    void ctxChecksum();

private:
    // Runs `act` on real paths of the selection (extracted copies inside an archive).
    void onRealPaths(std::function<void(const std::vector<std::string>&)> act);
    // Runs `act` with the archive file while the pane shows its inside, else with the pane's folder.
    void onRealFolder(std::function<void(const std::string& path, bool isArchive)> act);
    void popup(QMenu* menu, const QPoint& globalPos);

    FilePane& pane_;
    QPointer<QMenu> shown_;
};
