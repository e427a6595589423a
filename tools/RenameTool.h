#pragma once

#include "tools/RenameItem.h"
#include "tools/RenameRule.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class SimpleTable;
class ToolLabel;
class ToolWindow;

// The "Batch Rename" window: the rule's controls above a preview of every new
// name, recomputed off the main thread once typing pauses; Rename applies the
// preview (never replacing anything) and closes the window.
class RenameTool : public QObject {
    Q_OBJECT
public:
    // Opens the window for `paths` (in the selection's order), or shows the
    // "Select the items to rename." notice when there are none. `onDone` runs
    // after a successful rename, and only while `owner` (the pane the paths came
    // from) still exists, when one is given.
    static void show(const std::vector<std::string>& paths, std::function<void()> onDone = {},
                     QObject* owner = nullptr);

    // Renames under way, whatever became of their windows.
    static int running();
    // Stops each of them before its next move (the quit); each keeps what it
    // renamed and says which items it did and did not rename.
    static void stopEvery();

    // The rule the controls describe now. Counter fields that are not whole
    // numbers count as their defaults; digits stays within 1 to 9.
    RenameRule rule() const;

    // A control changed: the preview follows once the typing pauses.
    void update();
    // The Rename button and Return: beeps while any item has an error.
    void applyRename();
    // No preview waiting or running and the items read: what the table shows is
    // the preview of the current controls.
    bool idle() const;

    std::vector<RenameItem> items;
    QLineEdit* mask = nullptr;
    QLineEdit* extMask = nullptr;
    QLineEdit* find = nullptr;
    QLineEdit* replace = nullptr;
    QLineEdit* start = nullptr;
    QLineEdit* step = nullptr;
    QLineEdit* digits = nullptr;
    QCheckBox* regex = nullptr;
    QCheckBox* ignoreCase = nullptr;
    QCheckBox* wholeName = nullptr;
    QComboBox* caseMode = nullptr;
    SimpleTable* list = nullptr;
    ToolLabel* status = nullptr;
    QPushButton* renameButton = nullptr;
    QPointer<ToolWindow> win;

    RenameTool();

    // Texts of the table's third column and the status line, shared with tests.
    static QString errorText(const std::string& code);
    static QString statusText(int64_t toRename, int64_t errors);

signals:
    // A preview reached the table.
    void previewShown();
    // A rename ended; `ok` false when it failed and the alert was shown.
    void renameFinished(bool ok);

private:
    void itemsRead(std::vector<RenameItem> read);
    void startPreview();
    void showPreview(std::vector<RenameItem> previewed);
    void setBusy(bool busy);

    std::function<void()> onDone_;
    QPointer<QObject> owner_;
    bool hasOwner_ = false;
    QTimer pause_;
    bool ready_ = false;       // the items' kinds and dates are read
    bool running_ = false;     // a preview is being computed
    bool applying_ = false;    // a rename is under way
    bool applyWhenIdle_ = false;
};
