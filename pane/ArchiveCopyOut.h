#pragma once

#include "platform/CancelToken.h"

#include <QObject>
#include <string>
#include <vector>

class FilePane;
class TransferQueue;

// A copy out of an archive: the source pane's selected members are extracted
// on the global pool into a private folder, then what was extracted is copied
// to the destination through the transfer queue, so the archive itself is never
// changed. Progress and failures are said in the source pane's status line;
// members left out are also listed in an alert.
class ArchiveCopyOut : public QObject {
    Q_OBJECT
public:
    explicit ArchiveCopyOut(TransferQueue& queue, QObject* parent = nullptr);

    // Starts the copy of `source`'s selection (it shows an archive's inside) into `destination`.
    void start(FilePane* source, const std::string& destination);
    // Stops every extraction under way within a block (at quit).
    void cancelAll();
    // The extractions under way.
    int running() const { return int(running_.size()); }

private:
    TransferQueue& queue_;
    std::vector<CancelTokenPtr> running_;
};
