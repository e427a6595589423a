#pragma once

#include <QString>
#include <string>

// Names and paths as they are shown: a name may hold line breaks, escape
// characters, bidirectional controls or zero-width characters, which would draw
// two lines, reorder what follows them ("rtl" U+202E "gnp.exe" reads as
// "rtlexe.png") or make two names look alike. Shown text
// replaces each such character by a visible symbol; with no bidirectional
// control left in it, a name keeps its letters in their own order.
namespace VisibleText {

// Control characters become their visible pictures (U+2400 block; line feed
// shows as "␊"), other controls, line and paragraph separators and
// bidirectional controls and zero-width characters (U+200B to U+200D, U+2060,
// U+FEFF) become U+FFFD. Everything else is kept.
QString of(const QString& text);
// The path's bytes decoded for the eye, then as `of`.
QString path(const std::string& bytes);

} // namespace VisibleText
