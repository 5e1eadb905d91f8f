#pragma once

#include <cstdint>
#include <optional>

#include "input/KeyTypes.h"

// X keysyms the key handling works with (values from the X Window System
// keysym set). The key table's keysyms are 16-bit values; a character beyond
// Latin-1 goes out as a 32-bit Unicode keysym (KeysymFromCharacter).
namespace XK {
inline constexpr uint16_t ISO_Level3_Shift = 0xFE03, ISO_Level5_Shift = 0xFE11, ISO_Left_Tab = 0xFE20,
                          BackSpace = 0xFF08, Tab = 0xFF09, Return = 0xFF0D, Pause = 0xFF13,
                          Scroll_Lock = 0xFF14, Sys_Req = 0xFF15, Escape = 0xFF1B, Home = 0xFF50,
                          Left = 0xFF51, Up = 0xFF52, Right = 0xFF53, Down = 0xFF54, Prior = 0xFF55,
                          Next = 0xFF56, End = 0xFF57, Print = 0xFF61, Insert = 0xFF63, Menu = 0xFF67,
                          Break = 0xFF6B, Mode_switch = 0xFF7E, Num_Lock = 0xFF7F, KP_Enter = 0xFF8D,
                          KP_Home = 0xFF95, KP_Left = 0xFF96, KP_Up = 0xFF97, KP_Right = 0xFF98,
                          KP_Down = 0xFF99, KP_Prior = 0xFF9A, KP_Next = 0xFF9B, KP_End = 0xFF9C,
                          KP_Insert = 0xFF9E, KP_Delete = 0xFF9F, KP_Multiply = 0xFFAA, KP_Add = 0xFFAB,
                          KP_Separator = 0xFFAC, KP_Subtract = 0xFFAD, KP_Decimal = 0xFFAE,
                          KP_Divide = 0xFFAF, KP_0 = 0xFFB0, KP_9 = 0xFFB9, F1 = 0xFFBE, F12 = 0xFFC9,
                          Shift_L = 0xFFE1, Shift_R = 0xFFE2, Control_L = 0xFFE3, Control_R = 0xFFE4,
                          Caps_Lock = 0xFFE5, Meta_L = 0xFFE7, Meta_R = 0xFFE8, Alt_L = 0xFFE9,
                          Alt_R = 0xFFEA, Super_L = 0xFFEB, Super_R = 0xFFEC, Delete = 0xFFFF;
// X11 names any Unicode character by this base plus its code point.
inline constexpr uint32_t UnicodeBase = 0x01000000;
} // namespace XK

// The two keys of a modifier pair: the state-table entry and keysym of the
// left key and of the right key.
struct TModifierSides {
    uint16_t iLeftKey;
    uint16_t iLeftKeysym;
    uint16_t iRightKey;
    uint16_t iRightKeysym;
};

// The sides of Shift (VK::SHIFT), Ctrl (VK::CONTROL) and Alt (VK::MENU);
// nothing for any other code. Which keysym such a key sends depends on which
// side is down at its press, and its release repeats the press: that memory
// belongs to the connection, not to this table.
std::optional<TModifierSides> ModifierSides(uint16_t Key);

// The keysym of one key notification, by the first matching rule:
//  - the special keys by a fixed table (Caps_Lock, Return, BackSpace, Tab,
//    Escape, Num_Lock, the navigation keys, Delete, the arrows, F1 to F12,
//    Scroll_Lock, Pause, Super_L/R, Menu, Print), before their character;
//  - with Ctrl in Shift: a control character 1 to 26 as its letter (Ctrl+A
//    gives 'a'); else the character printed on the key of a US keyboard;
//    else a character that came without a key code; else for a code above
//    122 its low seven bits, otherwise the code;
//  - without Ctrl: the character when there is one, else Key (so a keysym
//    passed directly as Key goes out unchanged).
// A character is sent as KeysymFromCharacter gives it. The modifier pairs
// of ModifierSides are the caller's to resolve first; their codes here fall
// to the last rule.
uint32_t KeysymFromKey(uint16_t Key, TShiftState Shift, char32_t KeyChar);

// The keysym of a character: Latin-1 (and the control characters) as its own
// value, which is what the Latin-1 keysyms are; anything beyond as the
// Unicode keysym XK::UnicodeBase + code point. Its UTF-16 code unit would
// name an unrelated legacy keysym there (U+0436 is not keysym 0x0436).
uint32_t KeysymFromCharacter(char32_t c);
