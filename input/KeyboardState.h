#pragma once

#include <array>
#include <cstdint>

#include "input/KeyTypes.h"

// Which of the left and right Shift, Ctrl and Alt keys are held down, as the
// window's own key events report them (press sets, release clears).
//
// The key mapping of TVNCProto asks this table, at a press of Shift, Ctrl or
// Alt, whether the left or the right key of the pair is down; X11 tells the
// two apart only through the keysym of the event itself, so the window keeps
// the table current from its key events instead of asking the system.
//
// Not thread-safe: it lives and is asked on the user-interface thread.
class TKeyboardState {
  public:
    // Records a press (bDown) or a release of the key with the virtual-key
    // code iVirtualKey. Only VK::LSHIFT to VK::RMENU are kept; other codes
    // are ignored.
    void SetKeyDown(uint16_t iVirtualKey, bool bDown);
    // Whether the key is down; false for every code the table does not keep.
    bool IsKeyDown(uint16_t iVirtualKey) const;
    // Forgets every held key, for when the window loses the keyboard and
    // will not see the releases.
    void Clear();
    // A query for TVNCProto::SetKeyStateFunc. It reads this table, which
    // must outlive every use of the query.
    TKeyStateFunc StateFunc() const;

  private:
    static constexpr uint16_t kFirstKey = VK::LSHIFT;
    static constexpr uint16_t kLastKey = VK::RMENU;
    std::array<bool, kLastKey - kFirstKey + 1> FDown{};
};
