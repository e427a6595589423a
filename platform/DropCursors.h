#pragma once

#include <QPixmap>

namespace Platform {

// The desktop's pointer for a drop that moves or copies (the cursor theme's
// "dnd-move" and "dnd-copy"), placed in a pixmap whose centre is the pointer's
// hot spot, since a drag's cursor pixmap is placed by its centre. Where no
// theme can be read (no X11 display), a plain arrow with a badge of our own.
QPixmap dropCursor(bool move);

} // namespace Platform
