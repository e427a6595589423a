#pragma once

#include "core/Timestamp.h"
#include "transfer/TransferJob.h"

#include <cstdint>
#include <string>
#include <vector>

// One step of a run: create a folder, transfer one file or link, or move a whole
// item with one rename.
struct TransferOp {
    enum class Kind { mkdir, file, quickMove };
    Kind kind = Kind::file;
    std::string src;
    std::string dst;     // full path of the new item
    int64_t size = 0;    // file: bytes (0 for a link); quickMove: -1 for a folder
    Timestamp date = Timestamp::none();
    bool isLink = false; // as the scan saw it; the copy opens without following links anyway
    bool operator==(const TransferOp&) const = default;
};

// Turns a source folder into operations: the folder's creation, then its files in
// descending name order, then its sub-folders in ascending order, each one whole.
// Adds planned bytes and files to the job's totals and records every folder it
// enters for a move. Unreadable folders and entries become error lines.
class TransferScan {
public:
    explicit TransferScan(TransferJob& job) : job_(job) {}

    void scan(const std::string& folder, const std::string& destination, std::vector<TransferOp>& ops,
              std::vector<std::string>& movedFolders);

private:
    TransferJob& job_;
};
