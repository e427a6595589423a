#pragma once

#include <QString>
#include <cstdint>

// How batch rename makes every new name. Masks hold the tokens "[N]" (name
// without extension), "[E]" (extension), "[C]" (counter) and "[D]" (the item's
// date, yyyy-mm-dd).
struct RenameRule {
    QString mask;            // the new base name
    QString extMask;         // the new extension of a file; an empty result means none
    QString find;            // empty: no find and replace
    QString replace;         // replacement of each match ("$1" for groups with useRegex)
    bool useRegex = false;   // find is a regular expression
    bool ignoreCase = false; // the search ignores letter case
    bool wholeName = false;  // find and replace sees base and extension joined by "."
    int64_t caseMode = 0;    // 0 unchanged, 1 lower, 2 upper, 3 title case
    int64_t start = 1;       // counter of the first item
    int64_t step = 1;        // added to the counter after each item
    int64_t digits = 2;      // minimum width of the counter text
};
