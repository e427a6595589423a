#pragma once

#include "transfer/FileCopier.h"
#include "transfer/TransferJob.h"
#include "transfer/TransferScan.h"

#include <exception>
#include <string>
#include <sys/types.h>
#include <unordered_set>
#include <vector>

class TransferQueue;

// What the worker does with one job: checks each source, turns the sources into a
// flat list of operations, carries them out with pause and cancellation between
// them, records every failure as an error line and the refusals for lack of
// rights for the administrator retry, and sets the final state.
class TransferRun {
public:
    TransferRun(TransferQueue& queue, TransferJobPtr job) : queue_(queue), job_(job), copier_(queue, job) {}

    // Records every failure in the job; does not throw.
    void run();

    // One final "/" dropped from a path longer than one character.
    static std::string trim(const std::string& path);

private:
    void planSource(const std::string& entry, const std::string& destination);
    // The quick move that could not happen (another volume, or the name is taken
    // now) becomes the operations of a copy or a merge, run right after it.
    void expandQuickMove(const TransferOp& op, size_t at);
    void perform(const TransferOp& op, size_t index, std::string& effectiveDst);
    // Creates the folder (and missing parents); false when it already existed.
    bool makeFolder(const std::string& path, mode_t mode);
    void recordFailure(const TransferOp& op, const std::exception& error, const std::string& effectiveDst);

    TransferQueue& queue_;
    TransferJobPtr job_;
    FileCopier copier_; // one per run: it remembers a volume that cannot clone
    std::vector<TransferOp> ops_;
    std::vector<std::string> movedFolders_;
    std::unordered_set<std::string> createdFolders_; // made by this run, waiting for their finishing step
    int64_t baseBytes_ = 0;
    int lastMkdirErrno_ = 0;
};
