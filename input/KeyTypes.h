#pragma once

#include <cstdint>
#include <functional>

// Modifier set of a key notification. Only ssCtrl is consulted when a key is
// mapped to a keysym; the others travel along for completeness.
enum TShiftStateFlag : unsigned {
    ssShift = 1u << 0,
    ssAlt = 1u << 1,
    ssCtrl = 1u << 2,
    ssLeft = 1u << 3,
    ssRight = 1u << 4,
    ssMiddle = 1u << 5,
};
using TShiftState = unsigned;

// Windows virtual-key codes the key mapping works on.
namespace VK {
inline constexpr uint16_t BACK = 8, TAB = 9, RETURN = 13, SHIFT = 16, CONTROL = 17, MENU = 18, PAUSE = 19,
                          CAPITAL = 20, ESCAPE = 27, SPACE = 32, PRIOR = 33, NEXT = 34, END = 35, HOME = 36,
                          LEFT = 37, UP = 38, RIGHT = 39, DOWN = 40, PRINT = 42, INSERT = 45, DELETE_ = 46,
                          LWIN = 91, RWIN = 92, APPS = 93, NUMPAD0 = 96, MULTIPLY = 106, ADD = 107,
                          SEPARATOR = 108, SUBTRACT = 109, DECIMAL = 110, DIVIDE = 111, F1 = 112, F12 = 123,
                          NUMLOCK = 144, SCROLL = 145, LSHIFT = 160, RSHIFT = 161, LCONTROL = 162,
                          RCONTROL = 163, LMENU = 164, RMENU = 165;
} // namespace VK

// The keyboard state table: whether the key with the given virtual-key code
// (VK::LSHIFT, VK::RSHIFT, ...) is down right now.
using TKeyStateFunc = std::function<bool(uint16_t iVirtualKey)>;
