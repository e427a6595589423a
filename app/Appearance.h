#pragma once

#include <QPalette>

// The application's look: the Fusion style with our light or dark palette, from
// the setting "Appearance" (0 follows the desktop, 1 light, 2 dark). The
// desktop's preference comes from the freedesktop appearance portal, read
// without blocking; until it answers (or without a portal) the desktop counts
// as light.
namespace Appearance {

// "Appearance" as stored; 0 when absent or not an integer.
int stored();
// Applies the stored appearance to the whole application.
void apply();
// True when the application looks dark now.
bool isDark();
// What the desktop prefers, as last heard from the portal.
bool systemDark();
// Tests and the portal's answers set it; a change re-applies while following the desktop.
void setSystemDark(bool dark);
// Asks the portal once and follows its change signal from then on.
void watchSystem();

QPalette lightPalette();
QPalette darkPalette();

} // namespace Appearance
