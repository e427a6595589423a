#pragma once

#include <malloc.h>

namespace Platform {

// Blocks of 128 KiB and more get pages of their own, which go back to the
// system when freed. By default the C library raises that bar after each
// large free, and the temporary lists of a large folder's listing then leave
// holes in the heap that stay resident for the program's life. Each such block
// costs a mapping and an unmapping: work done per file keeps its large buffers.
inline void giveLargeBlocksBack() { ::mallopt(M_MMAP_THRESHOLD, 128 * 1024); }

} // namespace Platform
