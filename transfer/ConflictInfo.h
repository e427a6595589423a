#pragma once

#include "core/Timestamp.h"

#include <cstdint>
#include <string>

// The answers to "the destination already exists". `ask` is never an answer: it
// is a job's initial sticky choice and means every conflict is asked about.
enum class ConflictChoice { ask, replace, skip, keepBoth, replaceIfNewer, cancelJob };

// What the worker tells the one who answers a conflict. The answering side writes
// `applyToAll` into this very object; the worker reads it once the answer is back.
class ConflictInfo {
public:
    std::string source;
    std::string destination;
    int64_t sourceSize = 0;
    int64_t destSize = 0; // 0 for an existing folder
    Timestamp sourceDate = Timestamp::none();
    Timestamp destDate = Timestamp::none();
    bool applyToAll = false;
};
