// One table of Qt keys and virtual keys serves the input side and the test
// injector, so both directions agree.
#include "platform/ui/KeyMap.h"

#include "platform/WindowTypes.h"

#include <Qt>

namespace platform::ui {

namespace {

// Translates between Qt key codes and Windows virtual keys and derives the characters a virtual
// key types. Letters, digits and function keys are converted by arithmetic on their consecutive
// codes; the remaining keys come from a table searched from the top in both directions. Because
// several Qt keys can share one virtual key, the order of the rows decides which one the reverse
// lookup returns. Character lookup does not use the table, but works from the virtual key and the
// 256-byte key state.
struct KeyPair {
    int qt;
    uint32_t vk;
    bool keypad;
};

// For a shared virtual key the preferred Qt key must come first: VK_TAB returns Key_Tab because
// that row precedes Key_Backtab. Shifted symbols lead to the key that types them, so Key_Colon and
// Key_Semicolon both give VK_OEM_1.
constexpr KeyPair kKeys[] = {
    {Qt::Key_Backspace, VK_BACK, false}, {Qt::Key_Tab, VK_TAB, false}, {Qt::Key_Backtab, VK_TAB, false},
    {Qt::Key_Return, VK_RETURN, false}, {Qt::Key_Enter, VK_RETURN, true}, {Qt::Key_Shift, VK_SHIFT, false},
    {Qt::Key_Control, VK_CONTROL, false}, {Qt::Key_Alt, VK_MENU, false}, {Qt::Key_Pause, VK_PAUSE, false},
    {Qt::Key_CapsLock, VK_CAPITAL, false}, {Qt::Key_Escape, VK_ESCAPE, false}, {Qt::Key_Space, VK_SPACE, false},
    {Qt::Key_PageUp, VK_PRIOR, false}, {Qt::Key_PageDown, VK_NEXT, false}, {Qt::Key_End, VK_END, false},
    {Qt::Key_Home, VK_HOME, false}, {Qt::Key_Left, VK_LEFT, false}, {Qt::Key_Up, VK_UP, false},
    {Qt::Key_Right, VK_RIGHT, false}, {Qt::Key_Down, VK_DOWN, false}, {Qt::Key_Print, VK_SNAPSHOT, false},
    {Qt::Key_Insert, VK_INSERT, false}, {Qt::Key_Delete, VK_DELETE, false}, {Qt::Key_Meta, VK_LWIN, false},
    {Qt::Key_Menu, VK_APPS, false}, {Qt::Key_NumLock, VK_NUMLOCK, false}, {Qt::Key_ScrollLock, VK_SCROLL, false},
    {Qt::Key_Asterisk, VK_MULTIPLY, true}, {Qt::Key_Plus, VK_ADD, true}, {Qt::Key_Minus, VK_SUBTRACT, true},
    {Qt::Key_Period, VK_DECIMAL, true}, {Qt::Key_Slash, VK_DIVIDE, true},
    {Qt::Key_Semicolon, VK_OEM_1, false}, {Qt::Key_Colon, VK_OEM_1, false}, {Qt::Key_Equal, VK_OEM_PLUS, false},
    {Qt::Key_Plus, VK_OEM_PLUS, false}, {Qt::Key_Comma, VK_OEM_COMMA, false}, {Qt::Key_Less, VK_OEM_COMMA, false},
    {Qt::Key_Minus, VK_OEM_MINUS, false}, {Qt::Key_Underscore, VK_OEM_MINUS, false},
    {Qt::Key_Period, VK_OEM_PERIOD, false}, {Qt::Key_Greater, VK_OEM_PERIOD, false}, {Qt::Key_Slash, VK_OEM_2, false},
    {Qt::Key_Question, VK_OEM_2, false}, {Qt::Key_QuoteLeft, VK_OEM_3, false}, {Qt::Key_AsciiTilde, VK_OEM_3, false},
    {Qt::Key_BracketLeft, VK_OEM_4, false}, {Qt::Key_BraceLeft, VK_OEM_4, false},
    {Qt::Key_Backslash, VK_OEM_5, false}, {Qt::Key_Bar, VK_OEM_5, false}, {Qt::Key_BracketRight, VK_OEM_6, false},
    {Qt::Key_BraceRight, VK_OEM_6, false}, {Qt::Key_Apostrophe, VK_OEM_7, false}, {Qt::Key_QuoteDbl, VK_OEM_7, false},
    {Qt::Key_Exclam, '1', false}, {Qt::Key_At, '2', false}, {Qt::Key_NumberSign, '3', false},
    {Qt::Key_Dollar, '4', false}, {Qt::Key_Percent, '5', false}, {Qt::Key_AsciiCircum, '6', false},
    {Qt::Key_Ampersand, '7', false}, {Qt::Key_Asterisk, '8', false}, {Qt::Key_ParenLeft, '9', false},
    {Qt::Key_ParenRight, '0', false},
};

// Indexed by the digit's value, so it starts with the character for 0: Shift+2 reads index 2,
// which is '@'.
constexpr char kShiftedDigits[] = ")!@#$%^&*(";

} // namespace

uint32_t virtualKeyFromQt(int qtKey, bool keypad)
{
    // Must come before the plain digit test, which would match the same Qt codes: Key_5 gives
    // VK_NUMPAD5 from the keypad and '5' otherwise.
    if (keypad && qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return VK_NUMPAD0 + static_cast<uint32_t>(qtKey - Qt::Key_0);
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return 'A' + static_cast<uint32_t>(qtKey - Qt::Key_A);
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return '0' + static_cast<uint32_t>(qtKey - Qt::Key_0);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return VK_F1 + static_cast<uint32_t>(qtKey - Qt::Key_F1);
    // The first pass needs the keypad flag to match too, which separates Key_Plus into VK_ADD on
    // the keypad and VK_OEM_PLUS elsewhere.
    for (const auto& k : kKeys)
        if (k.qt == qtKey && k.keypad == keypad)
            return k.vk;
    // The second pass ignores the flag, so Key_Home reported from the keypad still finds VK_HOME
    // instead of giving 0.
    for (const auto& k : kKeys)
        if (k.qt == qtKey)
            return k.vk;
    return 0;
}

int qtKeyFromVirtualKey(uint32_t vk, bool* keypad)
{
    *keypad = false;
    if (vk >= 'A' && vk <= 'Z')
        return Qt::Key_A + static_cast<int>(vk - 'A');
    if (vk >= '0' && vk <= '9')
        return Qt::Key_0 + static_cast<int>(vk - '0');
    // Keypad digits share Qt's digit codes, so the flag alone tells them apart: VK_NUMPAD7 gives
    // Key_7 with keypad set to true.
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) {
        *keypad = true;
        return Qt::Key_0 + static_cast<int>(vk - VK_NUMPAD0);
    }
    if (vk >= VK_F1 && vk <= VK_F24)
        return Qt::Key_F1 + static_cast<int>(vk - VK_F1);
    // The first matching row wins. Digits have already returned above, so '1' yields Key_1 and not
    // the Key_Exclam row.
    for (const auto& k : kKeys)
        if (k.vk == vk) {
            *keypad = k.keypad;
            return k.qt;
        }
    return 0;
}

std::string charsForVirtualKey(uint32_t vk, const std::array<uint8_t, 256>& keys)
{
    // Bit 0x80 means a key is held down, while the low bit is its toggle state. Caps Lock is
    // therefore read from the low bit: what matters is that it is on, not that it is pressed.
    bool shift = keys[VK_SHIFT] & 0x80, ctrl = keys[VK_CONTROL] & 0x80, caps = keys[VK_CAPITAL] & 1;
    // Ctrl and Alt together type nothing, letters included.
    if (keys[VK_MENU] & 0x80 && ctrl)
        return {};
    if (vk >= 'A' && vk <= 'Z') {
        // Tested before the case is chosen, so Shift and Caps Lock do not matter: Ctrl+C gives 'C'
        // - 'A' + 1 = 3.
        if (ctrl)
            return std::string(1, static_cast<char>(vk - 'A' + 1));
        // Shift and Caps Lock cancel each other, so both together give a lower-case letter.
        bool upper = shift != caps;
        return std::string(1, static_cast<char>(upper ? vk : vk - 'A' + 'a'));
    }
    // Beyond letters, only these three keys type a character with Ctrl; digits and the other
    // symbols return an empty string.
    if (ctrl) {
        if (vk == VK_RETURN)
            return "\n";
        if (vk == VK_BACK)
            return "\x7f";
        if (vk == VK_OEM_4)
            return "\x1b";
        return {};
    }
    // Only Shift matters here; Caps Lock leaves digits as they are.
    if (vk >= '0' && vk <= '9')
        return std::string(1, shift ? kShiftedDigits[vk - '0'] : static_cast<char>(vk));
    // Keypad digits ignore Shift and always type the digit.
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9)
        return std::string(1, static_cast<char>('0' + vk - VK_NUMPAD0));
    switch (vk) {
    case VK_SPACE: return " ";
    case VK_RETURN: return "\r";
    case VK_BACK: return "\b";
    case VK_TAB: return "\t";
    case VK_ESCAPE: return "\x1b";
    case VK_MULTIPLY: return "*";
    case VK_ADD: return "+";
    case VK_SUBTRACT: return "-";
    case VK_DECIMAL: return ".";
    case VK_DIVIDE: return "/";
    case VK_OEM_1: return shift ? ":" : ";";
    case VK_OEM_PLUS: return shift ? "+" : "=";
    case VK_OEM_COMMA: return shift ? "<" : ",";
    case VK_OEM_MINUS: return shift ? "_" : "-";
    case VK_OEM_PERIOD: return shift ? ">" : ".";
    case VK_OEM_2: return shift ? "?" : "/";
    case VK_OEM_3: return shift ? "~" : "`";
    case VK_OEM_4: return shift ? "{" : "[";
    case VK_OEM_5: return shift ? "|" : "\\";
    case VK_OEM_6: return shift ? "}" : "]";
    case VK_OEM_7: return shift ? "\"" : "'";
    // Keys without a character, such as arrows and function keys, give an empty string.
    default: return {};
    }
}

} // namespace platform::ui
