#pragma once

#include <QString>
#include <Qt>
#include <string>

// What a terminal sends to its program for a key press or a paste. No state:
// the view passes in the one mode that changes the arrows (application cursor
// keys) and whether the program asked for bracketed paste.
namespace TermKeys {

// The bytes for a key press of a running session; empty when the key sends
// nothing. `text` is the key event's text (what the layout produced).
// Cursor and editing keys come first and ignore Shift (except Tab), Ctrl and
// Alt; then Ctrl makes a control character of an ASCII key, Alt prefixes ESC
// (meta), and any other key sends its text.
std::string forKey(int key, Qt::KeyboardModifiers modifiers, const QString& text, bool appCursor);

// The bytes of pasted text. In bracketed mode the text is framed by ESC[200~
// and ESC[201~, and every ESC[201~ inside it is removed first (also one that
// the removal itself puts together), so pasted text can never end the paste
// early and have its rest run as typed commands.
std::string pasteBytes(const QString& text, bool bracketed);

} // namespace TermKeys
