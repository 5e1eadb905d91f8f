/*
 * Keeps one flag per sided modifier key in an array indexed by code minus kFirstKey, so
 * VK::LCONTROL (162) uses slot 2.
 */
#include "input/KeyboardState.h"

void TKeyboardState::SetKeyDown(uint16_t iVirtualKey, bool bDown) {
    if (iVirtualKey >= kFirstKey && iVirtualKey <= kLastKey)
        FDown[size_t(iVirtualKey - kFirstKey)] = bDown;
}

bool TKeyboardState::IsKeyDown(uint16_t iVirtualKey) const {
    // The range test must come first, or other codes would index outside the array.
    return iVirtualKey >= kFirstKey && iVirtualKey <= kLastKey && FDown[size_t(iVirtualKey - kFirstKey)];
}

void TKeyboardState::Clear() {
    FDown.fill(false);
}

TKeyStateFunc TKeyboardState::StateFunc() const {
    return [this](uint16_t iVirtualKey) { return IsKeyDown(iVirtualKey); };
}
