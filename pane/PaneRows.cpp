#include "pane/PaneRows.h"

#include "core/Fmt.h"
#include "core/PathText.h"
#include "pane/NameFilter.h"
#include "pane/SizeLookup.h"
#include "platform/Background.h"
#include "platform/Parallel.h"

#include <QCollator>
#include <QHash>
#include <QLocale>
#include <algorithm>
#include <malloc.h>

namespace {

QCollator makeCollator()
{
    // The C locale would compare code units and ignore the numeric option; a
    // plain "C" environment still gets the standard order.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

void keyRange(const FileItems& items, size_t from, size_t to, std::vector<QCollatorSortKey>& out)
{
    const QCollator collator = makeCollator();
    out.reserve(to - from);
    for (size_t i = from; i < to; ++i)
        out.push_back(collator.sortKey(pathText(items[i]->name)));
}

enum class Key { name, size, date, kind };

Key keyOf(const QString& sortKey)
{
    if (sortKey == QLatin1String("size"))
        return Key::size;
    if (sortKey == QLatin1String("date"))
        return Key::date;
    if (sortKey == QLatin1String("kind"))
        return Key::kind;
    return Key::name;
}

} // namespace

namespace PaneRows {

namespace {

std::vector<QCollatorSortKey> nameKeys(const FileItems& items)
{
    const size_t n = items.size();
    constexpr size_t perThread = 8192;
    const size_t threads = std::clamp<size_t>(n / perThread, 1, 4);
    if (threads == 1) {
        std::vector<QCollatorSortKey> keys;
        keyRange(items, 0, n, keys);
        return keys;
    }
    std::vector<std::vector<QCollatorSortKey>> parts(threads);
    Parallel::run(threads, [&](size_t t) { keyRange(items, n * t / threads, n * (t + 1) / threads, parts[t]); });
    std::vector<QCollatorSortKey> keys = std::move(parts[0]);
    keys.reserve(n);
    for (size_t t = 1; t < threads; ++t)
        std::move(parts[t].begin(), parts[t].end(), std::back_inserter(keys));
    return keys;
}

} // namespace

NameRanks nameRanks(const FileItems& items)
{
    const std::vector<QCollatorSortKey> keys = nameKeys(items);
    std::vector<uint32_t> byName(items.size());
    for (uint32_t i = 0; i < byName.size(); ++i)
        byName[i] = i;
    // The listing index breaks ties, so no two compare equal and the parts can
    // be sorted apart (on their threads) and merged.
    auto before = [&](uint32_t a, uint32_t b) {
        const int c = keys[a].compare(keys[b]);
        return c != 0 ? c < 0 : a < b;
    };
    const size_t n = byName.size();
    const size_t threads = n >= 2 * 16384 ? 4 : 1;
    if (threads == 1) {
        std::sort(byName.begin(), byName.end(), before);
    } else {
        auto cut = [&](size_t t) { return byName.begin() + std::ptrdiff_t(n * t / threads); };
        Parallel::run(threads, [&](size_t t) { std::sort(cut(t), cut(t + 1), before); });
        Parallel::run(2, [&](size_t half) { std::inplace_merge(cut(2 * half), cut(2 * half + 1), cut(2 * half + 2), before); });
        std::inplace_merge(cut(0), cut(2), cut(4), before);
    }
    NameRanks ranks(items.size());
    uint32_t rank = 0;
    for (size_t i = 0; i < byName.size(); ++i) {
        if (i > 0 && keys[byName[i - 1]].compare(keys[byName[i]]) != 0)
            ++rank;
        ranks[byName[i]] = rank;
    }
    return ranks;
}

int64_t cachedSize(const std::string& path) { return SizeLookup::bytes(path); }

void release(FileItems&& list)
{
    if (list.size() < 10000) {
        list.clear();
        return;
    }
    Background::start([dropped = std::move(list)]() mutable { dropped.clear(); });
}

void returnFreedMemory()
{
    // After release(): tasks of one pool start in order, so the lists dropped
    // before are mostly gone by now. The allocator's other arenas (each thread
    // that listed, sorted or dropped has one) keep their free pages otherwise.
    Background::start([] { ::malloc_trim(0); });
}

std::vector<uint32_t> build(const FileItems& items, const NameRanks& ranks, const Params& params,
                            const SizeOf& sizeOf)
{
    const NameFilter filter(params.filterText);
    const Key key = keyOf(params.sortKey);

    // Every compared value is read once, in the same pass as the filter, into
    // one packed record per row: a comparison never sees a folder size that
    // moved since the previous comparison, and the sort never follows an
    // item's pointer. Large listings are filtered on several threads.
    struct Row {
        uint32_t notDir;    // folders first, in both directions
        int64_t primary;    // size, date or kind rank; 0 for the name order
        uint32_t secondary; // name rank; for kinds, which kind text
        uint32_t tertiary;  // for kinds, the name rank
        uint32_t index;     // listing order, the last tie-break: the sort is stable
    };
    std::vector<std::vector<Row>> parts;
    std::vector<std::vector<QString>> kindParts;
    const size_t n = items.size();
    const size_t threads = n >= 2 * 16384 ? 4 : 1;
    parts.resize(threads);
    kindParts.resize(threads);
    auto scan = [&](size_t part) {
        std::vector<Row>& out = parts[part];
        std::vector<QString>& kinds = kindParts[part];
        const size_t from = n * part / threads, to = n * (part + 1) / threads;
        out.reserve(to - from);
        for (size_t i = from; i < to; ++i) {
            const FileItem& item = *items[i];
            if (item.isHidden && !params.showHidden)
                continue;
            if (!filter.isEmpty() && !filter.matches(pathText(item.name)))
                continue;
            Row row{item.isDir ? 0u : 1u, 0, ranks[i], 0, uint32_t(i)};
            if (key == Key::date)
                row.primary = item.date.ns;
            else if (key == Key::size)
                row.primary = item.isDir || item.isPackage ? sizeOf(item.path) : item.size;
            else if (key == Key::kind)
                kinds.push_back(Fmt::typeName(item.name, item.isDir));
            out.push_back(row);
        }
    };
    Parallel::run(threads, scan);
    if (key == Key::kind) {
        // Kinds are few: collate each distinct text once. Texts that collate
        // equal share a rank; an exact text decides before the name does.
        QHash<QString, uint32_t> textIds;
        std::vector<std::vector<uint32_t>> rowText(threads);
        for (size_t t = 0; t < threads; ++t) {
            rowText[t].reserve(kindParts[t].size());
            for (const QString& text : kindParts[t]) {
                auto it = textIds.constFind(text);
                if (it == textIds.constEnd())
                    it = textIds.insert(text, uint32_t(textIds.size()));
                rowText[t].push_back(it.value());
            }
        }
        QStringList texts = textIds.keys();
        const QCollator collator = makeCollator();
        std::sort(texts.begin(), texts.end(), [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
        QHash<uint32_t, int64_t> rankOfId;
        int64_t rank = 0;
        for (qsizetype t = 0; t < texts.size(); ++t) {
            if (t > 0 && collator.compare(texts[t - 1], texts[t]) != 0)
                ++rank;
            rankOfId.insert(textIds.value(texts[t]), rank);
        }
        for (size_t t = 0; t < threads; ++t)
            for (size_t r = 0; r < parts[t].size(); ++r) {
                Row& row = parts[t][r];
                row.tertiary = row.secondary;
                row.secondary = rowText[t][r];
                row.primary = rankOfId.value(rowText[t][r]);
            }
    }

    const bool ascending = params.ascending;
    auto before = [ascending](const Row& a, const Row& b) {
        if (a.notDir != b.notDir)
            return a.notDir < b.notDir;
        if (a.primary != b.primary)
            return ascending == (a.primary < b.primary);
        if (a.secondary != b.secondary)
            return ascending == (a.secondary < b.secondary);
        if (a.tertiary != b.tertiary)
            return ascending == (a.tertiary < b.tertiary);
        return a.index < b.index;
    };
    // The listing index ends every comparison, so no two rows compare equal and
    // the parts can be sorted apart (on their threads) and merged.
    std::vector<Row> rows;
    if (threads == 1) {
        rows = std::move(parts[0]);
        std::sort(rows.begin(), rows.end(), before);
    } else {
        Parallel::run(threads, [&](size_t t) { std::sort(parts[t].begin(), parts[t].end(), before); });
        while (parts.size() > 1) {
            std::vector<std::vector<Row>> merged((parts.size() + 1) / 2);
            auto mergePair = [&](size_t m) {
                if (2 * m + 1 == parts.size()) {
                    merged[m] = std::move(parts[2 * m]);
                    return;
                }
                const std::vector<Row>& a = parts[2 * m];
                const std::vector<Row>& b = parts[2 * m + 1];
                merged[m].resize(a.size() + b.size());
                std::merge(a.begin(), a.end(), b.begin(), b.end(), merged[m].begin(), before);
            };
            Parallel::run(merged.size(), mergePair);
            parts = std::move(merged);
        }
        rows = std::move(parts[0]);
    }
    std::vector<uint32_t> order;
    order.reserve(rows.size());
    for (const Row& row : rows)
        order.push_back(row.index);
    return order;
}

FileItems gather(const FileItems& items, const std::vector<uint32_t>& order)
{
    // In sorted order every copied reference is a cache miss: large lists are
    // gathered on several threads.
    FileItems rows(order.size());
    const size_t n = order.size();
    auto fill = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            rows[i] = items[order[i]];
    };
    const size_t threads = n < 2 * 16384 ? 1 : 4;
    Parallel::run(threads, [&](size_t t) { fill(n * t / threads, n * (t + 1) / threads); });
    return rows;
}

} // namespace PaneRows
