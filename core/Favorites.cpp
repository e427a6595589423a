/*
 * Keeps visit counts and a pinned list in Settings, with no copy in memory between calls. Each
 * change reads the whole stored value, edits it and writes it back, so two changes must not
 * interleave or one is lost. The std::string overloads convert through PathSetting and then share
 * the QString code.
 */
#include "core/Favorites.h"

#include "core/Settings.h"

#include <QVariantMap>
#include <algorithm>

namespace {

const QString visitsKey = QStringLiteral("Visits");
const QString favoritesKey = QStringLiteral("Favorites");

// A damaged store (not a map, or a non-integer count) is forgotten as a whole.
std::vector<Favorites::Visited> readVisits()
{
    std::vector<Favorites::Visited> out;
    if (const auto map = Settings::intMap(visitsKey)) {
        out.reserve(size_t(map->size()));
        for (auto it = map->cbegin(); it != map->cend(); ++it)
            out.push_back({it.key(), it.value()});
    }
    return out;
}

void writeVisits(const std::vector<Favorites::Visited>& visits)
{
    QVariantMap map;
    for (const Favorites::Visited& v : visits)
        map.insert(v.path, v.count);
    Settings::set(visitsKey, map);
}

// Paths compare by the Unicode scalar values of their composed forms, so two
// spellings of one accented letter are the same path.
bool pathLess(const QString& a, const QString& b)
{
    // Scalar values, not UTF-16 units: U+1F600 starts with the unit 0xD83D and would otherwise
    // sort before U+FFFD.
    const QList<uint> ua = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> ub = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
}

} // namespace

namespace Favorites {

void visit(const QString& path)
{
    if (path.isEmpty())
        return;
    std::vector<Visited> visits = readVisits();
    auto found = std::find_if(visits.begin(), visits.end(), [&](const Visited& v) { return v.path == path; });
    if (found != visits.end())
        ++found->count;
    else
        visits.push_back({path, 1});
    // Trimming from 200 down to 100 leaves room for many new paths before the next sort.
    if (visits.size() > 200) {
        std::stable_sort(visits.begin(), visits.end(),
                         [](const Visited& a, const Visited& b) { return a.count > b.count; });
        visits.resize(100);
        // A 201st path enters with count 1 and, the sort being stable, lands behind the others
        // with count 1, so the cut can drop it. It is put back, which leaves 101 entries.
        const bool kept = std::any_of(visits.begin(), visits.end(), [&](const Visited& v) { return v.path == path; });
        if (!kept)
            visits.push_back({path, 1});
    }
    writeVisits(visits);
}

std::vector<Visited> top(int n)
{
    std::vector<Visited> visits = readVisits();
    std::stable_sort(visits.begin(), visits.end(), [](const Visited& a, const Visited& b) {
        if (a.count != b.count)
            return a.count > b.count;
        return pathLess(a.path, b.path);
    });
    // A negative n returns the whole list; the test also keeps it from becoming a huge size_t.
    if (n >= 0 && visits.size() > size_t(n))
        visits.resize(size_t(n));
    return visits;
}

void toggle(const QString& path)
{
    // An absent list counts as empty, so the first toggle pins the path.
    QStringList list = Settings::stringList(favoritesKey).value_or(QStringList());
    const qsizetype at = list.indexOf(path);
    if (at >= 0)
        list.removeAt(at);
    else
        list.append(path);
    Settings::set(favoritesKey, list);
}

QStringList pinned()
{
    return Settings::stringList(favoritesKey).value_or(QStringList());
}

void visitPath(const std::string& path) { visit(PathSetting::toText(path)); }

void togglePath(const std::string& path) { toggle(PathSetting::toText(path)); }

std::vector<std::string> pinnedPaths() { return PathSetting::fromTexts(pinned()); }

} // namespace Favorites
