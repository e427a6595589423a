#pragma once

#include "platform/CancelToken.h"
#include "core/DirWalk.h"

#include <functional>
#include <string>

// The walk that search and duplicates share: every item below a root, depth
// first, symbolic links never followed, folders that cannot be read passed over
// without a word, mounted virtual file systems (proc, sys, dev ...) not entered.
namespace TreeWalk {

// Calls `visit` for every item below `root` (not the root itself), a folder
// before its contents. With `skipHidden`, items whose name starts with "." are
// neither visited nor entered. `visit` returns false to end the walk. Returns
// false when the root cannot be opened, the walk was ended or the token set.
bool walk(const std::string& root, bool skipHidden, const CancelTokenPtr& token,
          const std::function<bool(const DirWalk::Entry&)>& visit);

// The same walk on `threads` workers (the calling thread among them): a worker
// that meets a sub-folder while others may be idle hands it over instead of
// entering it, so the work is shared however lopsided the tree. A folder is
// still visited before its contents, but the items of different folders come
// in no set order. `visit` is called from all workers at once, with the index
// of the worker (0 for the calling thread).
// Without `readStatus`, entries other than folders may come without their
// status (DirWalk::Entry::hasStatus).
bool walkParallel(const std::string& root, bool skipHidden, bool readStatus, const CancelTokenPtr& token,
                  unsigned threads,
                  const std::function<bool(const DirWalk::Entry&, unsigned worker)>& visit);

} // namespace TreeWalk
