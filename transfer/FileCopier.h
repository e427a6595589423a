#pragma once

#include "core/Result.h"
#include "platform/UniqueFd.h"
#include "transfer/TransferJob.h"
#include "transfer/TransferScan.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

class FolderChain;
class TransferQueue;

// Carries out one file operation of a run: settles a conflict with the existing
// destination, recreates links, moves by renaming where it can, and otherwise
// copies the data into a part file beside the destination that only a final
// rename puts in place. Worker thread only.
//
// The sources of a move across volumes are not deleted one by one: they wait in
// a batch until one syncfs of the destination's file system has put their copies
// on disk, then each is deleted if it is still the file that was copied.
//
// Every name is read, opened, created, renamed and removed inside a folder held
// open by the run's folder chains (`sources` and `destinations`), so no folder
// swapped for a link after the scan can send the copy elsewhere.
class FileCopier {
public:
    FileCopier(TransferQueue& queue, TransferJobPtr job, FolderChain& sources);
    ~FileCopier();
    FileCopier(const FileCopier&) = delete;
    FileCopier& operator=(const FileCopier&) = delete;

    // Throws SysError for a failure, CancelledError when the job is to stop. On
    // success and on a skip the file is already counted in `baseBytes` and the
    // job's counters. `effectiveDst` receives where the item was to go (a new
    // name when both are kept), also when it fails. `srcDir` and `dstDir` hold
    // the folders of the source and of the destination open. `freshFolder`: the
    // destination's folder was made by this run, so its name is only looked up
    // when the final, never-replacing step finds it taken.
    void copyOne(const TransferOp& op, int64_t& baseBytes, std::string& effectiveDst, int srcDir, int dstDir,
                 bool freshFolder = false);

    // Closes the copies held open for links still to come: the run has ended.
    // A late write error there is an error line of the job.
    void closeLinkedCopies();

    // True when the batch of moved sources is big enough to be flushed now.
    bool batchFull() const;
    // Syncs the destination's file systems, then deletes the batch's sources; a
    // source that cannot be deleted, or that changed since it was copied, stays
    // and becomes an error line. Does nothing for an empty batch.
    void flushMoves();

    // The part file for `destination`: "/d/a.txt" -> "/d/a.txt.<tag>.tarvelo-part".
    // A name too long for the suffix is shortened, so that the copy still happens.
    static std::string partPath(const std::string& destination, const std::string& tag);
    // The first free "name (n).ext" beside `destination` for keeping both items,
    // with the base shortened when the numbered name would be too long. Only a
    // name that does not exist (ENOENT) is free; any other failure is thrown.
    static std::string keepBothPath(const std::string& destination);
    // The same, looked up in the folder `dir` holds open.
    static std::string keepBothPath(int dir, const std::string& destination);

    static constexpr size_t kBlockSize = 1 << 20;
    static constexpr size_t kBatchFiles = 8192;
    static constexpr int64_t kBatchBytes = int64_t(512) << 20;

private:
    enum class DataResult { copied, destinationTaken };
    // What the source was when it was copied: a later deletion checks it is still so.
    struct Copied {
        std::string src;
        size_t srcBase = 0; // length of the folder the source's chain starts from
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        timespec mtime{};
        bool isLink = false;
    };

    // The names of one copy: the source in its folder, the destination in its own.
    struct Place {
        int srcDir;
        std::string srcName;
        int dstDir;
        std::string dstName;
        std::string destination; // full path, for the hook and messages
    };

    // The data copy, in three steps that each hand back their failure as a value
    // and own their descriptors: open the source and a new file beside the
    // destination, copy the bytes, then commit (metadata, the name put in place).
    // Every way out before the commit's success removes the new file.
    class PartName;
    struct OpenCopy;
    DataResult copyData(const TransferOp& op, const Place& place, int64_t baseBytes, bool replacing, bool durable,
                        Copied& copied);
    Result<OpenCopy> openCopy(const TransferOp& op, const Place& place);
    // The bytes copied; a cancellation is thrown.
    Result<int64_t> copyBytes(const TransferOp& op, OpenCopy& copy, int64_t baseBytes);
    Result<DataResult> commit(OpenCopy& copy, const Place& place, bool replacing, bool durable, const Copied& copied);
    void copyLink(const TransferOp& op, const Place& place, bool replacing, bool& destinationTaken);
    // Puts an item in place of the existing destination: `make` creates it under a
    // temporary name (0, or -1 with errno), which is then renamed over the old one.
    void replaceThrough(const Place& place, const std::function<int(const std::string& name, const std::string& path)>& make);
    // Links the destination to this job's earlier copy of the same source file.
    enum class LinkResult { linked, notLinked, destinationTaken };
    LinkResult linkToEarlierCopy(const TransferOp& op, const Place& place, bool replacing);
    void count(const TransferOp& op, int64_t& baseBytes);
    // A name for a new part file, unique in this run.
    std::string nextPart(const std::string& destination);
    void keepForDeletion(Copied copied, int64_t bytes, int fdOnDestination);
    void removeSource(const Copied& copied);

    TransferQueue& queue_;
    TransferJobPtr job_;
    FolderChain& sources_;
    bool cloneUnsupported_ = false;
    std::unique_ptr<char[]> buffer_; // the block copy's buffer, made once per run
    std::string runTag_;
    uint64_t partCounter_ = 0;

    std::vector<Copied> batch_;
    int64_t batchBytes_ = 0;
    std::map<dev_t, int> syncFds_; // one open descriptor per destination file system

    // The first copy of each source file with several names, open until the job
    // has met them all, keyed by the source's device and inode.
    struct LinkedCopy {
        UniqueFd file;
        uint64_t namesLeft = 0;
        std::string destination; // for the error of a late close
    };
    // Closes a held copy; a late write error becomes an error line of the job.
    void closeLinkedCopy(LinkedCopy& copy);
    std::map<std::pair<dev_t, ino_t>, LinkedCopy> linkedCopies_;
    size_t heldLinkedCopies_ = 65536;
};
