#pragma once

#include "core/FileItem.h"

#include <QCollatorSortKey>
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

// Collation keys of the names, in the order of `items`: the user's locale with
// digit runs compared by value (file2 before file10), case ignored. Large
// listings are keyed on several threads.
std::vector<QCollatorSortKey> nameKeys(const FileItems& items);

// The byte count of a folder or package: the folder-size cache's, -1 when unknown.
using SizeOf = std::function<int64_t(const std::string& path)>;
int64_t cachedSize(const std::string& path);

// The indexes of `items` to show, in display order. Every value the sort compares
// (folder sizes keep growing in the background) is read once before sorting.
std::vector<uint32_t> build(const FileItems& items, const std::vector<QCollatorSortKey>& keys, const Params& params,
                            const SizeOf& sizeOf = cachedSize);

} // namespace PaneRows
