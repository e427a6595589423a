// Self-test checks of the checksum engine.
#include "selftest/SelfTestRegistry.h"
#include "tools/Checksum.h"

#include <optional>

namespace {

// Check 18 compares against the sums that check 17 computed.
std::optional<Checksum::Sums> sums;

const SelfTestRegistration checksumMd5(17, [](SelfTestContext& ctx) {
    sums = Checksum::compute(ctx.path("src/a.txt"));
    const QString md5 = sums ? sums->md5 : QStringLiteral("nil");
    ctx.check(sums && sums->md5 == QLatin1String("f02368945726d5fc2a14eb576f7276c0"),
              QStringLiteral("checksum MD5 (") + md5 + QStringLiteral(")"));
});

const SelfTestRegistration checksumMatch(18, [](SelfTestContext& ctx) {
    bool passed = false;
    if (sums) {
        const std::optional<QString> kind = Checksum::matches(sums->sha.toUpper(), *sums);
        passed = sums->sha.size() == 64 && kind && *kind == QLatin1String("SHA-256");
    }
    ctx.check(passed, QStringLiteral("comparaison de somme"));
});

} // namespace
