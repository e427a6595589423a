/*
 * Looks an icon up in the theme by name, going from the symbolic shape to the full-colour icon to
 * the fallback.
 */
#include "platform/ThemeIcon.h"

#include "platform/TintedIcon.h"

namespace Platform {

QIcon themeIcon(const QString& name, const QIcon& fallback)
{
    static const QLatin1String symbolic("-symbolic");
    if (name.endsWith(symbolic)) {
        if (QIcon::hasThemeIcon(name))
            return tinted(QIcon::fromTheme(name));
        const QString full = name.chopped(symbolic.size());
        return QIcon::hasThemeIcon(full) ? QIcon::fromTheme(full) : fallback;
    }
    return QIcon::hasThemeIcon(name) ? QIcon::fromTheme(name) : fallback;
}

QIcon tinted(const QIcon& icon)
{
    // The QIcon takes ownership of the engine.
    return QIcon(new TintedIcon(icon));
}

} // namespace Platform
