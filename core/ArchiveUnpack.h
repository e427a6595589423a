#pragma once

#include "core/Archives.h"

#include <QString>
#include <functional>
#include <string>

// A whole archive unpacked beside the user's files, into a new folder. The
// members are written into a folder under a visible private name
// ("tarvelo-extracting-XXXXXXXX-NAME"), and that folder takes its own name
// (NAME, or the next free one of the unique-name rules) only once the pass
// over the archive has read it to its end with no damage and every member
// written, save those left out by rule (links, special files), by a rename
// that never replaces: damage, a cut, a failed check, a member not written,
// or a kill at any step leaves either nothing or that private name, never a
// partial folder under the final name, and nothing hidden. Blocking: run it
// off the main thread.
class ArchiveUnpack {
public:
    static constexpr const char* kPrivatePrefix = "tarvelo-extracting-";

    struct Outcome {
        std::string named;  // the folder under its final name; empty when it has none
        std::string leftAs; // the private folder, left with part of the archive; empty when none
        QString error;      // the members not written, or why the pass stopped; empty when whole
        bool cancelled = false;
    };

    // Unpacks `archive` into a new folder named `name` inside `folder`, which
    // is opened once: the new folder is made, filled and named through it.
    // `made`, when given, is told the private folder's path as soon as it
    // exists, on the calling thread: a caller whose pass may stay held by the
    // disk still knows where its part is. Throws SysError when `folder` cannot
    // be opened or the new folder made.
    static Outcome run(const std::string& archive, const std::string& folder, const std::string& name,
                       const CancelTokenPtr& token, const Archives::Progress& progress,
                       const std::function<void(const std::string& path)>& made = {});

    // Test seams, called with the private folder's path: once it is made and
    // held, before anything is written into it; and once the pass is over,
    // before it is given its name.
    static inline std::function<void(const std::string& path)> beforeExtracting;
    static inline std::function<void(const std::string& path)> beforeNaming;
};
