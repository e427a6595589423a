// Self-test checks of the checksum and batch rename engines.
#include "core/Sys.h"
#include "core/Timestamp.h"
#include "selftest/SelfTestRegistry.h"
#include "tools/BatchRename.h"
#include "tools/Checksum.h"

#include <optional>

namespace {

// Check 18 compares against the sums that check 17 computed.
std::optional<Checksum::Sums> sums;

const SelfTestRegistration checksumMd5(17, [](SelfTestContext& ctx) {
    // Kept beyond this check for check 18. When no sums could be computed the label shows "nil"
    // and the check fails.
    sums = Checksum::compute(ctx.path("src/a.txt"));
    const QString md5 = sums ? sums->md5 : QStringLiteral("nil");
    ctx.check(sums && sums->md5 == QLatin1String("f02368945726d5fc2a14eb576f7276c0"),
              QStringLiteral("checksum MD5 (") + md5 + QStringLiteral(")"));
});

const SelfTestRegistration checksumMatch(18, [](SelfTestContext& ctx) {
    bool passed = false;
    // Without the sums from check 17 the result stays false, and the empty optional is never read.
    if (sums) {
        // The sum is handed over in upper case, so it must be recognised in that form too; its 64
        // hexadecimal digits of 4 bits make the 256 bits of SHA-256.
        const std::optional<QString> kind = Checksum::matches(sums->sha.toUpper(), *sums);
        passed = sums->sha.size() == 64 && kind && *kind == QLatin1String("SHA-256");
    }
    ctx.check(passed, QStringLiteral("comparaison de somme"));
});

} // namespace

// Checks of the batch rename engine. Checks 19 and 20 share one item list.
namespace {

std::vector<RenameItem> renameItems;

// The rule shared by the preview checks: a counter that starts at 1, steps by 1 and is padded to
// two digits, giving 01, 02. Fields not set here keep their defaults.
RenameRule selfTestRule(const char* mask, const char* extMask)
{
    RenameRule rule;
    rule.mask = QString::fromUtf8(mask);
    rule.extMask = QString::fromUtf8(extMask);
    rule.ignoreCase = true;
    rule.start = 1;
    rule.step = 1;
    rule.digits = 2;
    return rule;
}

QString listText(const std::vector<RenameItem>& items)
{
    QStringList names;
    for (const RenameItem& item : items)
        names << QStringLiteral("\"") + QString::fromUtf8(item.newName.c_str()) + QStringLiteral("\"");
    return QStringLiteral("[") + names.join(QStringLiteral(", ")) + QStringLiteral("]");
}

const SelfTestRegistration renamePreview(19, [](SelfTestContext& ctx) {
    // The order matters, since the counter follows it: a.txt takes 01 and big.bin takes 02. The
    // list keeps the computed names for check 20 to apply.
    renameItems = {RenameItem(ctx.path("src/a.txt"), false, Timestamp::now()),
                   RenameItem(ctx.path("src/big.bin"), false, Timestamp::now())};
    // [C] stands for the counter and [E] for the item's own extension, so a.txt becomes
    // photo-01.txt.
    BatchRename::preview(renameItems, selfTestRule("photo-[C]", "[E]"));
    const bool passed = renameItems[0].newName == "photo-01.txt" && renameItems[1].newName == "photo-02.bin"
        && !renameItems[0].error && !renameItems[1].error;
    ctx.check(passed, QStringLiteral("aperçu du renommage (") + listText(renameItems) + QStringLiteral(")"));
});

const SelfTestRegistration renameApply(20, [](SelfTestContext& ctx) {
    bool passed = false;
    try {
        // Both items must be counted as renamed, and the first is also looked up on disk. Check 21
        // then starts from these new names.
        passed = BatchRename::apply(renameItems) == 2 && Sys::stat(ctx.path("src/photo-01.txt")).has_value();
    } catch (const std::exception&) {
        // A rename that throws is reported as a failed check.
        passed = false;
    }
    ctx.check(passed, QStringLiteral("renommage appliqué"));
});

const SelfTestRegistration renameDuplicate(21, [](SelfTestContext& ctx) {
    // A list of its own, built on the names check 20 left on disk.
    std::vector<RenameItem> items = {RenameItem(ctx.path("src/photo-01.txt"), false, Timestamp::now()),
                                     RenameItem(ctx.path("src/photo-02.bin"), false, Timestamp::now())};
    // Neither mask holds a counter or the old extension, so both items would become z.t.
    BatchRename::preview(items, selfTestRule("z", "t"));
    bool passed = true;
    // Both colliding items must carry the error, not just the second one.
    for (const RenameItem& item : items)
        passed = passed && item.error == std::optional<std::string>("duplicate");
    ctx.check(passed, QStringLiteral("nom en double détecté"));
});

} // namespace
