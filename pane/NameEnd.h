#pragma once

#include <optional>

class PaneTable;

// Where a row's name text ends, in viewport x: the name column's left edge, the
// icon and its margins, the text's width and 8 pixels, never past the column's
// right edge. None when the name column is hidden or the row does not exist.
// Clicks and the rubber band use it when only the name selects.
std::optional<int> nameEnd(const PaneTable& table, int row);
