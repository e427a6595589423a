#pragma once

// How many cells a character takes on the terminal grid: 0 for combining marks,
// zero-width joiners and other characters that join the one before, 2 for East
// Asian wide and fullwidth characters, 1 for everything else. The programs in the
// terminal (readline, editors, pagers) place the cursor by the C library's
// wcwidth, so the grid asks the same table: the system's own, under a UTF-8
// character type whatever the process locale is. Characters wcwidth calls
// unprintable (C1 controls, unassigned code points) take one cell, as they are
// shown. Safe to call from any thread.
namespace CharWidth {

int of(char32_t ch);

} // namespace CharWidth
