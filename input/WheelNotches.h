#pragma once

#include <cstdint>
#include <vector>

// Turns wheel movement into the wheel buttons of the RFB pointer mask.
//
// Movement comes in Qt's angle units (eighths of a degree; one notch of a
// common wheel is 120): positive Y turns away from the user (up), positive X
// to the left. High-resolution wheels and touchpads deliver a notch in many
// small steps, so each axis is summed across calls and only whole notches
// come out; what is left over waits for the next call.
class TWheelNotches {
  public:
    static constexpr int kUnitsPerNotch = 120;
    // Notches given out per axis and call at most: a wild delta is cut to
    // this rather than turned into millions of clicks.
    static constexpr int kMaxNotchesPerCall = 32;

    // Mask bits of buttons 4 (up), 5 (down), 6 (left) and 7 (right).
    static constexpr uint8_t kUp = 0x08;
    static constexpr uint8_t kDown = 0x10;
    static constexpr uint8_t kLeft = 0x20;
    static constexpr uint8_t kRight = 0x40;

    // Adds one event's movement; returns the button bit of each whole notch
    // it completes, vertical ones first.
    std::vector<uint8_t> Add(int iDeltaX, int iDeltaY);
    // Forgets the partial notches (a new connection starts afresh).
    void Reset() { FRestX = FRestY = 0; }

  private:
    int FRestX = 0;
    int FRestY = 0;
};
