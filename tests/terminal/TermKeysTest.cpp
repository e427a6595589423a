/*
 * Tables pin down the bytes that TermKeys produces for a key press and for pasted text. Each row
 * carries its complete input, modes included, next to the exact bytes expected, and a loop passes
 * it to forKey or pasteBytes. The comparisons use EXPECT_EQ, so one failing row does not stop the
 * rest, and the row's name is streamed into the failure message to identify it.
 */
#include "terminal/TermKeys.h"

#include <gtest/gtest.h>

namespace {

// The expected bytes are a std::string because ctrl+space and ctrl+@ must send one NUL byte.
// Written as a plain literal it would compare as empty, which is how a row says that nothing is
// sent.
struct KeyCase {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    // Text and key code can disagree on purpose: ctrl+shift+a has empty text and still expects
    // 0x01, while ctrl+1 carries "1" and expects nothing.
    const char* text;  // UTF-8
    // Switches the cursor keys from the ESC [ form to ESC O, so up changes from ESC [ A to ESC O
    // A.
    bool appCursor;
    std::string sent;
};

const Qt::KeyboardModifiers none = Qt::NoModifier;
const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
const Qt::KeyboardModifiers alt = Qt::AltModifier;
const Qt::KeyboardModifiers shift = Qt::ShiftModifier;

} // namespace

TEST(TermKeys, KeyTable)
{
    // A hex escape in a literal takes in every hex digit that follows. "\x1bx" works because x is
    // not one, but a row for alt+a would need "\x1b" "a" as two adjacent literals.
    const KeyCase cases[] = {
        {"up", Qt::Key_Up, none, "", false, "\x1b[A"},
        {"down", Qt::Key_Down, none, "", false, "\x1b[B"},
        {"right", Qt::Key_Right, none, "", false, "\x1b[C"},
        {"left", Qt::Key_Left, none, "", false, "\x1b[D"},
        {"up, application mode", Qt::Key_Up, none, "", true, "\x1bOA"},
        {"left, application mode", Qt::Key_Left, none, "", true, "\x1bOD"},
        {"home", Qt::Key_Home, none, "", false, "\x1b[H"},
        {"home, application mode", Qt::Key_Home, none, "", true, "\x1bOH"},
        {"end, application mode", Qt::Key_End, none, "", true, "\x1bOF"},
        {"alt+left is the plain arrow", Qt::Key_Left, alt, "", false, "\x1b[D"},
        {"ctrl+up is the plain arrow", Qt::Key_Up, ctrl, "", false, "\x1b[A"},
        {"shift+page up", Qt::Key_PageUp, shift, "", false, "\x1b[5~"},
        {"page down", Qt::Key_PageDown, none, "", false, "\x1b[6~"},
        {"return", Qt::Key_Return, none, "\r", false, "\r"},
        {"keypad enter", Qt::Key_Enter, Qt::KeypadModifier, "\r", false, "\r"},
        {"tab", Qt::Key_Tab, none, "\t", false, "\t"},
        {"shift+tab", Qt::Key_Tab, shift, "", false, "\x1b[Z"},
        {"backtab", Qt::Key_Backtab, shift, "", false, "\x1b[Z"},
        {"ctrl+tab", Qt::Key_Tab, ctrl, "", false, "\t"},
        {"backspace", Qt::Key_Backspace, none, "\b", false, "\x7f"},
        {"escape", Qt::Key_Escape, none, "\x1b", false, "\x1b"},
        {"forward delete", Qt::Key_Delete, none, "\x7f", false, "\x1b[3~"},
        {"F1", Qt::Key_F1, none, "", false, "\x1bOP"},
        {"F2", Qt::Key_F2, none, "", false, "\x1bOQ"},
        {"F3", Qt::Key_F3, none, "", false, "\x1bOR"},
        {"F4", Qt::Key_F4, none, "", false, "\x1bOS"},
        {"F5 sends nothing", Qt::Key_F5, none, "", false, ""},
        {"ctrl+c", Qt::Key_C, ctrl, "\x03", false, "\x03"},
        {"ctrl+a", Qt::Key_A, ctrl, "\x01", false, "\x01"},
        {"ctrl+z", Qt::Key_Z, ctrl, "\x1a", false, "\x1a"},
        {"ctrl+shift+a", Qt::Key_A, ctrl | shift, "", false, "\x01"},
        {"ctrl+space", Qt::Key_Space, ctrl, " ", false, std::string(1, '\0')},
        {"ctrl+@", Qt::Key_At, ctrl | shift, "", false, std::string(1, '\0')},
        {"ctrl+[", Qt::Key_BracketLeft, ctrl, "", false, "\x1b"},
        {"ctrl+_", Qt::Key_Underscore, ctrl | shift, "", false, "\x1f"},
        {"ctrl+1 sends nothing", Qt::Key_1, ctrl, "1", false, ""},
        {"ctrl+/ sends nothing", Qt::Key_Slash, ctrl, "/", false, ""},
        {"ctrl+alt+x is ctrl+x", Qt::Key_X, ctrl | alt, "", false, "\x18"},
        {"ctrl with a non-ASCII key sends its text", Qt::Key_Eacute, ctrl, "\xc3\xa9", false, "\xc3\xa9"},
        {"alt+x", Qt::Key_X, alt, "x", false, "\x1bx"},
        {"alt+shift+x", Qt::Key_X, alt | shift, "X", false, "\x1bX"},
        {"alt+.", Qt::Key_Period, alt, ".", false, "\x1b."},
        {"alt+F5 sends nothing", Qt::Key_F5, alt, "", false, ""},
        {"letter", Qt::Key_Q, none, "q", false, "q"},
        {"shifted letter", Qt::Key_Q, shift, "Q", false, "Q"},
        {"accented letter", Qt::Key_Eacute, none, "\xc3\xa9", false, "\xc3\xa9"},
        {"wide character", 0, none, "\xe6\xbc\xa2", false, "\xe6\xbc\xa2"},
        {"key without text", Qt::Key_Shift, shift, "", false, ""},
    };
    for (const KeyCase& c : cases)
        EXPECT_EQ(TermKeys::forKey(c.key, c.modifiers, QString::fromUtf8(c.text), c.appCursor), c.sent) << c.name;
}

// A bracketed paste must hold its end marker once, as the last bytes, because a terminal program
// treats whatever follows that marker as typed input.
TEST(TermKeys, PasteTable)
{
    struct PasteCase {
        const char* name;
        std::string text;
        bool bracketed;
        std::string sent;
    };
    // One pass of removal is not enough. In "nested twice", taking out the innermost marker leaves
    // ESC [ ESC [201~ 201~x, the next removal leaves ESC [201~ x, and only the third leaves x.
    const PasteCase cases[] = {
        {"plain text as it stands", "ls -l\n", false, "ls -l\n"},
        {"plain mode keeps markers", "a\x1b[201~b", false, "a\x1b[201~b"},
        {"bracketed", "ls -l\n", true, "\x1b[200~ls -l\n\x1b[201~"},
        {"bracketed, empty", "", true, "\x1b[200~\x1b[201~"},
        {"end marker inside is removed", "echo a\x1b[201~\nrm -rf ~\n", true,
         "\x1b[200~echo a\nrm -rf ~\n\x1b[201~"},
        {"every end marker", "\x1b[201~x\x1b[201~\x1b[201~", true, "\x1b[200~x\x1b[201~"},
        {"a marker the removal puts together", "\x1b[20\x1b[201~1~run\n", true, "\x1b[200~run\n\x1b[201~"},
        {"nested twice", "\x1b[\x1b[20\x1b[201~1~201~x", true, "\x1b[200~x\x1b[201~"},
        {"start markers and other sequences stay", "\x1b[200~\x1b[A", true, "\x1b[200~\x1b[200~\x1b[A\x1b[201~"},
        {"UTF-8", "caf\xc3\xa9 \xe6\xbc\xa2", true, "\x1b[200~caf\xc3\xa9 \xe6\xbc\xa2\x1b[201~"},
    };
    for (const PasteCase& c : cases) {
        // The explicit length converts the whole string, even if a row were to contain a NUL byte.
        const QString text = QString::fromUtf8(c.text.data(), qsizetype(c.text.size()));
        EXPECT_EQ(TermKeys::pasteBytes(text, c.bracketed), c.sent) << c.name;
    }
}
