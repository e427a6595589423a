// Self-test check of the companion player's minimum version rule.
#include "app/extras/PlinkarLink.h"
#include "selftest/SelfTestRegistry.h"

namespace {

const SelfTestRegistration minimumVersion(15, [](SelfTestContext& ctx) {
    ctx.check(PlinkarLink::supported(QStringLiteral("0.15.30A")) && PlinkarLink::supported(QStringLiteral("0.15.31"))
                  && !PlinkarLink::supported(QStringLiteral("0.15.30")) && !PlinkarLink::supported(QStringLiteral("x")),
              QStringLiteral("version Plinkar minimale"));
});

} // namespace
