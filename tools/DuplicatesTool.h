#pragma once

#include "platform/CancelToken.h"
#include "tools/Duplicates.h"

#include <QObject>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QPushButton;
class SimpleTable;
class ToolLabel;

// The "Duplicates" window: scans folders for identical files in the background,
// lists each group under a bold row with the space the extra copies take, shows
// a file on double-click and moves the selected files to the trash after asking.
class DuplicatesTool : public QObject {
    Q_OBJECT
public:
    using Navigate = std::function<void(const std::string& path)>;

    // Opens the window and starts the scan at once. A root that is not an
    // existing absolute folder (the home screen, a path inside an archive) is
    // refused with a beep and no window opens. The roots are looked at off the
    // main thread, so the window opens a moment after the call.
    static void show(const std::vector<std::string>& roots, Navigate navigate);

    SimpleTable* list = nullptr;
    ToolLabel* status = nullptr;
    QPushButton* trashButton = nullptr;
    // One entry per table row: the member file's path; nothing for a group row
    // and for a file that went to the trash.
    std::vector<std::optional<std::string>> paths;
    // One scan per window; set when the window closes.
    CancelTokenPtr token;
    Navigate navigate;

    // Fills the table from a scan's result.
    void present(const std::vector<Duplicates::Group>& groups);
    // Moves the selected member files to the trash after a confirmation. Each
    // file must still be the one the scan read (device, inode, size and date,
    // reached from its root with links refused); one that changed, or cannot go,
    // keeps its row with the reason. The last copy of a group is never trashed:
    // of a group selected whole, the first file stays.
    void trashSelected();

    DuplicatesTool();

private:
    struct Member {
        int group = -1; // index in groups_, -1 for a group row
        Duplicates::File file;
    };
    static void open(std::vector<std::string> roots, Navigate navigate);
    void scan(std::vector<std::string> roots);
    void trashed(int row, const std::string& path);
    void refused(int row, const QString& reason);

    std::vector<Member> members_; // one per table row
};
