#include "pane/PaneRows.h"

#include "core/Fmt.h"
#include "core/PathText.h"
#include "pane/NameFilter.h"
#include "pane/SizeLookup.h"

#include <QCollator>
#include <QHash>
#include <QLocale>
#include <QThreadPool>
#include <algorithm>
#include <thread>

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
    std::vector<std::thread> workers;
    for (size_t t = 0; t < threads; ++t)
        workers.emplace_back([&, t] { keyRange(items, n * t / threads, n * (t + 1) / threads, parts[t]); });
    for (std::thread& w : workers)
        w.join();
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
    std::sort(byName.begin(), byName.end(), [&](uint32_t a, uint32_t b) { return keys[a].compare(keys[b]) < 0; });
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
    QThreadPool::globalInstance()->start([dropped = std::move(list)]() mutable { dropped.clear(); });
}

std::vector<uint32_t> build(const FileItems& items, const NameRanks& ranks, const Params& params,
                            const SizeOf& sizeOf)
{
    const NameFilter filter(params.filterText);
    const Key key = keyOf(params.sortKey);
    // Snapshot of the compared values, taken once in the same pass as the
    // filter: a comparison must never see a folder size that moved since the
    // previous comparison, and each item is reached through its pointer once.
    std::vector<uint32_t> rows;
    rows.reserve(items.size());
    std::vector<uint8_t> isDir(items.size());
    std::vector<int64_t> value;
    if (key == Key::size || key == Key::date)
        value.resize(items.size());
    for (uint32_t i = 0; i < items.size(); ++i) {
        const FileItem& item = *items[i];
        if (item.isHidden && !params.showHidden)
            continue;
        if (!filter.isEmpty() && !filter.matches(pathText(item.name)))
            continue;
        rows.push_back(i);
        isDir[i] = item.isDir ? 1 : 0;
        if (key == Key::date)
            value[i] = item.date.ns;
        else if (key == Key::size)
            value[i] = item.isDir || item.isPackage ? sizeOf(item.path) : item.size;
    }

    std::vector<QString> kindText;
    std::vector<int> kindRank;
    if (key == Key::kind) {
        // Kinds are few: collate each distinct text once and compare ranks.
        kindText.resize(items.size());
        QHash<QString, int> distinct;
        for (uint32_t i : rows) {
            kindText[i] = Fmt::typeName(items[i]->name, items[i]->isDir);
            distinct.insert(kindText[i], 0);
        }
        const QCollator collator = makeCollator();
        QStringList texts = distinct.keys();
        std::stable_sort(texts.begin(), texts.end(),
                         [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
        // Texts the collator finds equal share a rank, so they compare as "same".
        int rank = 0;
        for (qsizetype t = 0; t < texts.size(); ++t) {
            if (t > 0 && collator.compare(texts[t - 1], texts[t]) != 0)
                ++rank;
            distinct[texts[t]] = rank;
        }
        kindRank.resize(items.size());
        for (uint32_t i : rows)
            kindRank[i] = distinct.value(kindText[i]);
    }

    const bool ascending = params.ascending;
    auto order = [&](uint32_t a, uint32_t b) -> int {
        switch (key) {
        case Key::size:
        case Key::date:
            if (value[a] != value[b])
                return value[a] < value[b] ? -1 : 1;
            break;
        case Key::kind:
            if (kindRank[a] != kindRank[b])
                return kindRank[a] < kindRank[b] ? -1 : 1;
            if (kindText[a] != kindText[b])
                return 0;
            break;
        case Key::name:
            break;
        }
        return ranks[a] < ranks[b] ? -1 : ranks[a] > ranks[b] ? 1 : 0;
    };
    std::stable_sort(rows.begin(), rows.end(), [&](uint32_t a, uint32_t b) {
        const bool da = isDir[a], db = isDir[b];
        if (da != db)
            return da;
        const int o = order(a, b);
        return ascending ? o < 0 : o > 0;
    });
    return rows;
}

} // namespace PaneRows
