// Self-test checks of the search query language, the duplicate finder and the
// folder comparison.
#include "core/Timestamp.h"
#include "selftest/SelfTestRegistry.h"
#include "tools/Duplicates.h"
#include "tools/FolderCompare.h"
#include "tools/SearchQuery.h"

#include <algorithm>
#include <memory>

namespace {

// The length test comes first because the subtraction is unsigned: a text shorter than the tail
// would otherwise wrap round to a huge offset.
bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

const SelfTestRegistration searchSyntax(22, [](SelfTestContext& ctx) {
    // All three terms must hold. Photo-01.txt at 7 bytes passes despite its capital; photo-02.bin
    // has the same size and also contains "photo", so the ext term has to refuse it.
    const SearchQuery query(QStringLiteral("photo ext:txt size:<1kb"));
    const Timestamp now = Timestamp::now();
    const bool first = query.matches("Photo-01.txt", false, 7, now);
    const bool second = query.matches("photo-02.bin", false, 7, now);
    ctx.check(first && !second, QStringLiteral("syntaxe de recherche"));
});

const SelfTestRegistration duplicatesFound(23, [](SelfTestContext& ctx) {
    // This file counts as a duplicate only if another file under src or dst already holds the same
    // seven bytes.
    writeTextFile(ctx.path("dst/copie.txt"), "bonjour");
    const std::vector<Duplicates::Group> groups =
        Duplicates::find({ctx.path("src"), ctx.path("dst")}, std::make_shared<CancelToken>(), {});
    // The other file's name is left open, because check 20 renames src/a.txt and dst holds copies
    // from earlier checks.
    const bool found = std::any_of(groups.begin(), groups.end(), [](const Duplicates::Group& group) {
        return group.size() >= 2 && std::any_of(group.begin(), group.end(), [](const Duplicates::File& file) {
                   return endsWith(file.path, "copie.txt");
               });
    });
    ctx.check(found, QStringLiteral("doublons trouvés"));
});

const SelfTestRegistration folderComparison(24, [](SelfTestContext& ctx) {
    // Check 8 moved sub from src to dst2, so with src on the left the folder must be reported as
    // present on the right only.
    const std::vector<DiffItem> items =
        FolderCompare::run(ctx.path("src"), ctx.path("dst2"), false, std::make_shared<CancelToken>());
    const bool found = std::any_of(items.begin(), items.end(), [](const DiffItem& item) {
        return item.rel == "sub" && item.kind == DiffItem::Kind::onlyRight;
    });
    ctx.check(found, QStringLiteral("comparaison de dossiers"));
});

} // namespace
