#include "terminal/TermKeys.h"

#include <string_view>

namespace TermKeys {

namespace {

constexpr char esc = '\x1b';

std::string utf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

// The cursor and editing keys; nullptr for any other key.
const char* tableEntry(int key, bool shift, bool appCursor)
{
    switch (key) {
    case Qt::Key_Up: return appCursor ? "\x1bOA" : "\x1b[A";
    case Qt::Key_Down: return appCursor ? "\x1bOB" : "\x1b[B";
    case Qt::Key_Right: return appCursor ? "\x1bOC" : "\x1b[C";
    case Qt::Key_Left: return appCursor ? "\x1bOD" : "\x1b[D";
    case Qt::Key_Home: return appCursor ? "\x1bOH" : "\x1b[H";
    case Qt::Key_End: return appCursor ? "\x1bOF" : "\x1b[F";
    case Qt::Key_Return:
    case Qt::Key_Enter: return "\r";
    case Qt::Key_Tab: return shift ? "\x1b[Z" : "\t";
    case Qt::Key_Backtab: return "\x1b[Z";  // Shift+Tab as X11 reports it
    case Qt::Key_Backspace: return "\x7f";
    case Qt::Key_Escape: return "\x1b";
    case Qt::Key_Delete: return "\x1b[3~";
    case Qt::Key_PageUp: return "\x1b[5~";
    case Qt::Key_PageDown: return "\x1b[6~";
    case Qt::Key_F1: return "\x1bOP";
    case Qt::Key_F2: return "\x1bOQ";
    case Qt::Key_F3: return "\x1bOR";
    case Qt::Key_F4: return "\x1bOS";
    default: return nullptr;
    }
}

} // namespace

std::string forKey(int key, Qt::KeyboardModifiers modifiers, const QString& text, bool appCursor)
{
    if (const char* entry = tableEntry(key, modifiers & Qt::ShiftModifier, appCursor))
        return entry;

    if (modifiers & Qt::ControlModifier) {
        // Qt's code of a Latin key is its unshifted-case ASCII value (Key_A is
        // 'A', Key_At is '@'), which is what the control character is made of.
        if (key > 0 && key < 128) {
            if (key < 64 && key != ' ')
                return {};  // Ctrl with a digit or punctuation sends nothing
            return std::string(1, char(key & 0x1F));
        }
    }
    if (modifiers & Qt::AltModifier) {
        // On Linux Alt never composes a character (AltGr does, without the
        // Alt modifier): Alt is the meta key.
        if (!text.isEmpty())
            return esc + utf8(text);
        return {};
    }
    return utf8(text);
}

std::string pasteBytes(const QString& text, bool bracketed)
{
    std::string body = utf8(text);
    if (!bracketed)
        return body;
    constexpr std::string_view endMarker = "\x1b[201~";
    // Removing one marker can join the bytes around it into another
    // ("\x1b[20" + marker + "1~"): search again from just before the cut.
    size_t at = body.find(endMarker);
    while (at != std::string::npos) {
        body.erase(at, endMarker.size());
        at = body.find(endMarker, at >= endMarker.size() ? at - endMarker.size() + 1 : 0);
    }
    return "\x1b[200~" + body + "\x1b[201~";
}

} // namespace TermKeys
