// Self-test checks of the core formatters and the smart favourites.
#include "core/Favorites.h"
#include "core/Fmt.h"
#include "core/Lang.h"
#include "core/Settings.h"
#include "selftest/SelfTestRegistry.h"

namespace {

const SelfTestRegistration sizeFormat(12, [](SelfTestContext& ctx) {
    const QString text = Fmt::size(1536);
    // 1536 / 1024 is 1.5; the decimal sign and the unit both follow the current language.
    const QString expected = Lang::en() ? QStringLiteral("1.5 KB") : QStringLiteral("1,5 Ko");
    ctx.check(text == expected, QStringLiteral("format taille (") + text + QStringLiteral(")"));
});

const SelfTestRegistration smartFavorites(16, [](SelfTestContext& ctx) {
    const QString key = QStringLiteral("Visits");
    // The stored visits are set aside and cleared so that counting starts from nothing, then put
    // back before the result is reported.
    const QVariant kept = Settings::value(key);
    Settings::set(key, QVariant());
    Favorites::visit(QStringLiteral("/a"));
    Favorites::visit(QStringLiteral("/b"));
    Favorites::visit(QStringLiteral("/b"));
    const std::vector<Favorites::Visited> top = Favorites::top(2);
    Settings::set(key, kept);
    // The size is tested first, so top[0] and top[1] are read only when both exist. With two
    // visits against one, /b must come before /a.
    const bool passed = top.size() == 2 && top[0].path == QLatin1String("/b") && top[1].path == QLatin1String("/a")
                        && top[0].count == 2;
    ctx.check(passed, QStringLiteral("favoris automatiques"));
});

} // namespace
