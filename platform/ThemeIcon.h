#pragma once

#include <QIcon>
#include <QString>

namespace Platform {

// The icon theme's `name`. A "-symbolic" name is a one-colour shape and is
// drawn in the application palette's text colour of the moment (TintedIcon),
// so it reads on the light and on the dark palette. A theme without it gives
// its full-colour icon of the name without "-symbolic", as the theme draws it;
// a theme with neither gives `fallback`.
QIcon themeIcon(const QString& name, const QIcon& fallback = {});

// `icon` taken as a one-colour shape drawn in the palette's text colour.
QIcon tinted(const QIcon& icon);

} // namespace Platform
