#pragma once

#include "core/FileItem.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Turns a listing into the pane's rows: hidden rule, filter, then a stable sort
// with folders first. Pure and thread-agnostic, so the loader can run it in the
// background and the pane on the main thread.
namespace PaneRows {

struct Params {
    QString filterText;
    bool showHidden = true;
    QString sortKey = QStringLiteral("name");
    bool ascending = true;

    bool operator==(const Params&) const = default;
};

// The rank of each name in the name order, in the order of `items`: the user's
// locale with digit runs compared by value (file2 before file10), case ignored;
// names that collate equal share a rank. Made once per listing (keys on several
// threads for large ones), so that every later sort compares integers only.
using NameRanks = std::vector<uint32_t>;
NameRanks nameRanks(const FileItems& items);

// The byte count of a folder or package: the folder-size cache's, -1 when unknown.
using SizeOf = std::function<int64_t(const std::string& path)>;
int64_t cachedSize(const std::string& path);

// The indexes of `items` to show, in display order. Every value the sort compares
// (folder sizes keep growing in the background) is read once before sorting;
// `sizeOf` may be called from several threads for a large listing.
std::vector<uint32_t> build(const FileItems& items, const NameRanks& ranks, const Params& params,
                            const SizeOf& sizeOf = cachedSize);

// The items of `order`, in that order.
FileItems gather(const FileItems& items, const std::vector<uint32_t>& order);

// Lets go of a large list off the main thread: dropping 100,000 references (or
// the items themselves) touches memory all over the heap.
void release(FileItems&& list);

// Gives the memory freed by large listings back to the system, off the main
// thread, after the releases already started.
void returnFreedMemory();

} // namespace PaneRows
