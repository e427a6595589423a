#pragma once

#include "transfer/TransferJob.h"
#include "transfer/TransferScan.h"

#include <cstdint>
#include <string>

class TransferQueue;

// Carries out one file operation of a run: settles a conflict with the existing
// destination, recreates links, moves by renaming where it can, and otherwise
// copies the data into a part file beside the destination that only a final
// rename puts in place. Worker thread only.
class FileCopier {
public:
    FileCopier(TransferQueue& queue, TransferJobPtr job) : queue_(queue), job_(std::move(job)) {}

    // Throws SysError for a failure, CancelledError when the job is to stop. On
    // success and on a skip the file is already counted in `baseBytes` and the
    // job's counters. `effectiveDst` receives where the item was to go (a new
    // name when both are kept), also when it fails.
    void copyOne(const TransferOp& op, int64_t& baseBytes, std::string& effectiveDst);

    // "/d/a.txt" -> "/d/a.txt.tarvelo-part"; a name too long for the suffix is
    // shortened (and told apart by a hash) so that the copy still happens.
    static std::string partPath(const std::string& destination);

    static constexpr size_t kBlockSize = 1 << 20;

private:
    enum class DataResult { copied, destinationTaken };
    DataResult copyData(const TransferOp& op, const std::string& destination, int64_t baseBytes, bool replacing,
                        bool durable);
    void copyLink(const TransferOp& op, const std::string& destination, bool replacing, bool& destinationTaken);
    void count(const TransferOp& op, int64_t& baseBytes);
    void removeSource(const TransferOp& op);

    TransferQueue& queue_;
    TransferJobPtr job_;
    bool cloneUnsupported_ = false;
};
