#pragma once

#include <string_view>

// The local time zone as the C library reads it.
//
// While TZ is unset, glibc checks the system's zone file again at every
// mktime (a stat of /etc/localtime per call). libarchive converts each zip
// member's date with mktime, twice a member, so that check costs as much as
// the rest of a zip listing. Naming the zone file in TZ makes glibc read it
// once: the zone the run started with holds until it ends, as it does for
// most long-running programs.
class LocalZone {
public:
    // Names the system's zone file in TZ when TZ is unset. Call first thing in
    // main, before any thread runs: the environment is not written afterwards.
    static void pin();

    // The TZ entry pin() set ("TZ=…"), which child processes are not given,
    // so that they find the environment the user had. Empty when pin() set none.
    static std::string_view pinnedEntry();
};
