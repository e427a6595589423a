#pragma once

#include "core/Timestamp.h"
#include "transfer/TransferJob.h"

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

// One step of a run: create a folder, transfer one file or link, move a whole
// item with one rename, or give a created folder its source's mode and date once
// everything inside it is written.
struct TransferOp {
    enum class Kind { mkdir, file, quickMove, finishFolder };
    Kind kind = Kind::file;
    std::string src;
    std::string dst;     // full path of the new item
    int64_t size = 0;    // file: bytes (0 for a link); quickMove: -1 for a folder
    Timestamp date = Timestamp::none();
    bool isLink = false; // as the scan saw it; the copy opens without following links anyway
    mode_t mode = 0;     // type and permission bits as the scan saw them (0: not known)
    // Length of the start of `src` naming the folder the source was picked from:
    // below it the run reaches every folder by name from a descriptor it holds.
    size_t srcBase = 0;
    // mkdir: the source folder's identity as the scan saw it, 0 when not known;
    // file: the source's, for a file with several hard links.
    uint64_t dev = 0;
    uint64_t ino = 0;
    // file: hard links the source had at the scan; above 1, the copier looks for
    // an earlier copy of the same file in this job to link to.
    uint64_t links = 1;
    // finishFolder: the source folder's modification time whole, as the file
    // system holds it (`date` only reaches from 1678 to 2262); by default the
    // folder keeps its own.
    int64_t mtimeSeconds = 0;
    long mtimeNanos = UTIME_OMIT;
    bool operator==(const TransferOp&) const = default;
};

// Turns a source folder into operations: the folder's creation, then its files in
// descending name order, then its sub-folders in ascending order, each one whole,
// then the folder's finishing step. Adds planned bytes and files to the job's
// totals and records every folder it enters for a move. Unreadable folders and
// entries, and mounted virtual file systems (never entered), become error lines.
// A folder holding more than kMaxLevels levels of folders is refused whole, with
// one error line naming it: every planned step holds its full paths, so such a
// tree would take memory growing with the square of its depth.
class TransferScan {
public:
    explicit TransferScan(TransferJob& job) : job_(job) {}

    // Deeper than a path of PATH_MAX bytes can name, so no tree made through paths.
    static constexpr int kMaxLevels = 4096;

    void scan(const std::string& folder, const std::string& destination, std::vector<TransferOp>& ops,
              std::vector<std::string>& movedFolders);

private:
    TransferJob& job_;
};
