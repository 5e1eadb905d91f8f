#include "input/KeySymbols.h"

#include "input/UsKeyboardLayout.h"

namespace {

// The keysym of a key pressed with Ctrl. The character is useless there: Ctrl
// turns letters into the control characters 1 to 26 and most other keys into
// other control characters or none, so the key itself decides.
uint32_t CtrlKeysym(uint16_t Key, char32_t KeyChar) {
    if (KeyChar >= 1 && KeyChar <= 26)
        return uint16_t(KeyChar + 0x60); // Ctrl+A (1) is 'a'
    if (const char16_t cKey = UsKeyCharacter(Key))
        return cKey;
    if (Key == 0)
        return KeysymFromCharacter(KeyChar); // a character that came without a key
    if (Key > 122)
        return Key & 0x7F;
    return Key;
}

} // namespace

std::optional<TModifierSides> ModifierSides(uint16_t Key) {
    switch (Key) {
    case VK::SHIFT:
        return TModifierSides{VK::LSHIFT, XK::Shift_L, VK::RSHIFT, XK::Shift_R};
    case VK::CONTROL:
        return TModifierSides{VK::LCONTROL, XK::Control_L, VK::RCONTROL, XK::Control_R};
    case VK::MENU:
        return TModifierSides{VK::LMENU, XK::Alt_L, VK::RMENU, XK::Alt_R};
    default:
        return std::nullopt;
    }
}

uint32_t KeysymFromCharacter(char32_t c) {
    return c <= 0xFF ? uint32_t(c) : XK::UnicodeBase + uint32_t(c);
}

uint32_t KeysymFromKey(uint16_t Key, TShiftState Shift, char32_t KeyChar) {
    switch (Key) {
    case VK::CAPITAL:
        return XK::Caps_Lock;
    // Their keysyms are their codes with the high byte set.
    case VK::RETURN:
    case VK::BACK:
    case VK::TAB:
    case VK::ESCAPE:
        return uint16_t(0xFF00 | Key);
    case VK::NUMLOCK:
        return XK::Num_Lock;
    case VK::PRIOR:
        return XK::Prior;
    case VK::NEXT:
        return XK::Next;
    case VK::HOME:
        return XK::Home;
    case VK::END:
        return XK::End;
    case VK::INSERT:
        return XK::Insert;
    case VK::DELETE_:
        return XK::Delete;
    case VK::LEFT:
    case VK::UP:
    case VK::RIGHT:
    case VK::DOWN:
        return uint16_t(Key - VK::LEFT + XK::Left);
    case VK::SCROLL:
        return XK::Scroll_Lock;
    case VK::PAUSE:
        return XK::Pause;
    case VK::LWIN:
        return XK::Super_L;
    case VK::RWIN:
        return XK::Super_R;
    case VK::APPS:
        return XK::Menu;
    case VK::PRINT:
        return XK::Print;
    default:
        break;
    }
    if (Key >= VK::F1 && Key <= VK::F12)
        return uint16_t(Key - VK::F1 + XK::F1);
    if (Shift & ssCtrl)
        return CtrlKeysym(Key, KeyChar);
    return KeyChar != 0 ? KeysymFromCharacter(KeyChar) : Key;
}
