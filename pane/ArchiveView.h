#pragma once

#include "core/FileItem.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class FilePane;
class QTimer;

// What a pane does with archives: it refuses changes while it shows an
// archive's inside (or the home screen), extracts members to real files for
// the commands that need them, and unpacks a whole archive into a new folder.
// Extraction runs on the global pool; its progress reaches the status line at
// most every 100 ms, so a huge archive does not flood the window.
class ArchiveView : public QObject {
    Q_OBJECT
public:
    explicit ArchiveView(FilePane& pane);
    ~ArchiveView() override;

    bool refuseInArchive();
    // Hands real paths for the items to `done`: inside an archive, once they
    // are extracted (into `to`, or a new private folder). Members that do not
    // fit in the free space there are refused before anything is written. The
    // status line shows how far the extraction is until it ends; Escape,
    // leaving the archive, closing the pane and the quit stop it, and then
    // `done` is not called and no part of a file stays.
    void materialize(const FileItems& items, const std::optional<std::string>& to,
                     std::function<void(const std::vector<std::string>&)> done);
    // Stops this pane's extractions of members (Escape); false when none runs.
    bool stopMemberExtractions();
    // The pane now shows the inside of `archive` ("" when it shows no archive):
    // the extractions of members of any other archive stop.
    void showing(const std::string& archive);
    // Unpacks the archive file into a new folder (made exclusively, named after
    // the archive) inside `folder`, then reloads the pane. The folder has that
    // name only once it is whole; until then it has a private one.
    void extractWhole(const std::string& archive, const std::string& folder);
    // The context menu's "Extract to the Other Pane" and "Extract Here".
    void extractOther();
    void extractHere();

    // "photos.zip" -> "photos", "backup.tar.gz" -> "backup", "logs.tar.zst" -> "logs.tar".
    static std::string folderNameFor(const std::string& archive);
    // Shortest time between two progress texts on the status line.
    static constexpr int progressInterval = 100;
    // A progress callback that hands a name to `post` at most once per interval
    // (the first at once); the names in between are dropped.
    static std::function<void(const std::string&)> coalesced(std::function<void(const std::string&)> post,
                                                             int intervalMs = progressInterval);

    // The extractions into a new folder under way, from every pane: the quit
    // asks about them as about transfers, then stops them, and the extractions
    // of members too, through their tokens.
    static int runningExtractions();
    static void stopEveryExtraction();
    // Called once the quit has waited its bound for the extractions it
    // stopped: each one still under way is held by a disk that stopped
    // answering, and says through the alerts (kept for the next start) where
    // its part is. Touches no disk.
    static void reportUnfinished();

    // Called when an extraction has ended, successful or not (tests wait on it).
    std::function<void()> onExtracted;

    // Beeps and says in this pane's status line that it cannot take files
    // while it shows an archive: the refusal for a copy or an extraction aimed
    // at this pane from the other side.
    void refuseTarget();

    // How often the status line says how far an extraction of members is.
    static constexpr int tickInterval = 200;

private:
    // A progress callback for the worker that shows at most one name per interval.
    std::function<void(const std::string&)> progressToStatus();

    struct MemberExtraction;
    void stop(const std::shared_ptr<MemberExtraction>& extraction);
    void showMemberProgress();
    void memberExtractionEnded(const std::shared_ptr<MemberExtraction>& extraction);

    FilePane& pane_;
    std::vector<std::shared_ptr<MemberExtraction>> members_; // this pane's, oldest first
    QTimer* ticker_ = nullptr;
};
