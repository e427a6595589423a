#pragma once

#include "core/FileItem.h"
#include "platform/OpenWith.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>

class FilePane;
class QLineEdit;
class QTimer;
class QWidget;

// A pane's own actions on its items: opening, the in-place rename, a new folder
// and deletion. Everything that touches the disk (rename, mkdir, trash, delete)
// runs on the global pool; the results come back to the main thread, where the
// pane reloads and any failure is shown.
class ItemActions : public QObject {
    Q_OBJECT
public:
    explicit ItemActions(FilePane& pane);

    void open(const FileItemPtr& item);
    void openSelected();
    // The table's double click on a row.
    void doubleClicked(int row);
    void beginRename();
    void newFolder();
    void deleteSelected(bool permanent);
    // Stops a deletion under way before its next item (Escape in the list);
    // false when none runs.
    bool cancelDelete();
    bool deleting() const { return deletion_ != nullptr; }
    // The quit: stops every deletion under way, in any pane (one whose tab was
    // closed, one a later deletion took the status line from), before its next
    // entry. A permanent one puts what it set aside back under its own name.
    static void stopEveryDeletion();

    // The texts of the permanent-delete question for these names (one name, or a count).
    static QString deleteSubject(const FileItems& items);
    // Spaces and tabs trimmed at both ends; line breaks are kept.
    static QString trimmedName(const QString& typed);
    // How much of a name the rename selects: all of a folder's, a file's up to its last extension.
    static int baseLength(const QString& name, bool isDir);

    // Says in the pane's status line, with a beep, why `path` did not open:
    // no application takes it, or the one that does could not be started.
    static void sayOpenFailure(FilePane& pane, const std::string& path, const OpenWith::Outcome& outcome);

    // The field of a rename under way (tests type into it).
    QLineEdit* renameField() const;

protected:
    // Tab in the rename field ends the rename like Return: the table would
    // otherwise open an editor on the next row's name.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A file of a real folder (`inFolder`) or an archive member's extracted copy.
    void openFile(const std::string& path, bool inFolder);
    void endRename(QWidget* editor, bool cancelled);
    void applyRename(const FileItemPtr& item, const std::string& newName, const QString& shown);

    struct Deletion;
    void showDeleteProgress();
    // On the main thread: the deletion's end, its failures shown.
    void deletionEnded(const std::shared_ptr<Deletion>& deletion, const QStringList& lines);

    FilePane& pane_;
    FileItemPtr renaming_;
    std::shared_ptr<Deletion> deletion_; // the deletion under way, if any
    QTimer* deleteTicker_ = nullptr;
    QPointer<QLineEdit> field_;
};
