#pragma once

#include "core/Archives.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Whether members taken out of an archive fit where they are written. The
// sizes come from the archive's headers, so they are the archive's word only:
// a negative size counts as nothing and sums stop at INT64_MAX instead of
// wrapping. Nothing is ever allocated from them.
namespace ExtractRoom {

// a + b for sizes of at least 0, held at INT64_MAX.
int64_t add(int64_t a, int64_t b);

// The bytes the files of `entries` that lie below any of the `folders` (member
// paths) announce.
int64_t below(const std::vector<Archives::Entry>& entries, const std::vector<std::string>& folders);

// The bytes an unprivileged writer may still put on the file system that holds
// `path`; none when the system cannot tell.
std::optional<int64_t> freeBytes(const std::string& path);

} // namespace ExtractRoom
