#pragma once

#include <string>
#include <vector>

// Opens the checksum window for the files among `paths` (folders are dropped)
// and starts computing their MD5 and SHA-256 sums at once.
namespace ChecksumTool {

void show(const std::vector<std::string>& paths);

} // namespace ChecksumTool
