// Self-test checks of the update check's version file and version order.
#include "app/extras/UpdateCheck.h"
#include "selftest/SelfTestRegistry.h"

namespace {

const SelfTestRegistration versionFile(13, [](SelfTestContext& ctx) {
    // The wanted entry comes second, so a parser that ignored the key and took the first value
    // would give 1.0.5 and fail.
    const std::optional<QString> first =
        UpdateCheck::parse(QStringLiteral("windows=1.0.5\nmac=1.0.7\n"), QStringLiteral("mac"));
    // A matching key whose value is no version must yield an empty optional.
    const std::optional<QString> second = UpdateCheck::parse(QStringLiteral("mac=abc"), QStringLiteral("mac"));
    ctx.check(first == QStringLiteral("1.0.7") && !second, QStringLiteral("lecture de version.txt"));
});

const SelfTestRegistration versionOrder(14, [](SelfTestContext& ctx) {
    // Parts must compare as numbers: as plain text, 1.0.10 sorts before 1.0.9.
    const bool passed = UpdateCheck::newer(QStringLiteral("1.0.10"), QStringLiteral("1.0.9")) &&
                        !UpdateCheck::newer(QStringLiteral("1.0.5"), QStringLiteral("1.0.5")) &&
                        !UpdateCheck::newer(QStringLiteral("1.0.4"), QStringLiteral("1.0.5"));
    ctx.check(passed, QStringLiteral("comparaison de versions"));
});

} // namespace
