#pragma once

#include "core/FolderChain.h"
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
//
// Below the folder each source was picked from, and below the destination, every
// folder is reached by name from a descriptor the run holds (two folder chains),
// so a folder swapped for a link or for another folder after the scan cannot
// send the job outside its trees: it becomes one error line, and nothing below
// it is read, written or removed.
class TransferRun {
public:
    TransferRun(TransferQueue& queue, TransferJobPtr job) : queue_(queue), job_(job), copier_(queue, job, sources_) {}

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
    // Creates the folder `path` in the folder `parent` holds open; false when a
    // folder was already there.
    bool makeFolder(int parent, const std::string& path, mode_t mode);
    // Creates the destination folder itself, with its missing parents.
    void makeDestination();

    // A folder found replaced: it is named once, and nothing below it is touched.
    struct Replaced {
        bool source;
        std::string folder;
    };
    // Opens a folder through a chain; a replaced folder is recorded and thrown as Replaced.
    template <class Open>
    int held(bool source, const std::string& folder, Open open);
    bool insideReplaced(const TransferOp& op) const;
    // The folder that receives `dst`, held open; a failure to reach it names
    // that folder (DestinationError), not the source.
    struct DestinationError {
        std::string folder;
        SysError error;
    };
    int destinationFolder(const std::string& dst, size_t dstBase);
    size_t sourceBase(const TransferOp& op) const;
    void recordFailure(const TransferOp& op, const std::exception& error, const std::string& effectiveDst);

    TransferQueue& queue_;
    TransferJobPtr job_;
    FolderChain sources_;      // from the folder a source was picked from, down
    FolderChain destinations_; // from the destination folder, down
    FileCopier copier_;        // one per run: it remembers a volume that cannot clone
    std::string destination_;
    size_t destinationBase_ = 0; // where the destination chain starts: its anchor's length
    std::vector<TransferOp> ops_;
    std::vector<std::string> movedFolders_;
    std::vector<size_t> movedBases_; // the chain start of each moved folder
    std::vector<Replaced> replaced_;
    std::unordered_set<std::string> createdFolders_; // made by this run, waiting for their finishing step
    int64_t baseBytes_ = 0;
    int lastMkdirErrno_ = 0;
};
