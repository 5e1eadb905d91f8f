// Wheel movement in Qt's angle units turned into wheel-button notches.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "input/WheelNotches.h"

namespace {

using TBits = std::vector<uint8_t>;
constexpr uint8_t kUp = TWheelNotches::kUp, kDown = TWheelNotches::kDown;
constexpr uint8_t kLeft = TWheelNotches::kLeft, kRight = TWheelNotches::kRight;

TEST(WheelNotches, WholeNotchesOfACommonWheelGiveOneButtonEach) {
    struct TCase {
        int iX, iY;
        TBits vExpected;
    } vCases[] = {
        {0, 120, {kUp}},
        {0, -120, {kDown}},
        {120, 0, {kLeft}},
        {-120, 0, {kRight}},
        {0, 360, {kUp, kUp, kUp}},
        // Vertical first, then horizontal.
        {-240, 120, {kUp, kRight, kRight}},
        {0, 0, {}},
    };
    for (const TCase& c : vCases) {
        TWheelNotches Notches;
        EXPECT_EQ(Notches.Add(c.iX, c.iY), c.vExpected) << c.iX << "," << c.iY;
    }
}

TEST(WheelNotches, SmallStepsAddUpPerAxisAndKeepTheirRemainder) {
    TWheelNotches Notches;
    // A touchpad: 50 + 50 is not a notch yet, the third step completes one
    // and leaves 30 over.
    EXPECT_EQ(Notches.Add(0, 50), TBits{});
    EXPECT_EQ(Notches.Add(0, 50), TBits{});
    EXPECT_EQ(Notches.Add(0, 50), TBits{kUp});
    EXPECT_EQ(Notches.Add(0, 90), TBits{kUp});
    // The axes are summed apart: the horizontal steps do not complete the
    // vertical rest.
    EXPECT_EQ(Notches.Add(-100, 0), TBits{});
    EXPECT_EQ(Notches.Add(-30, 0), TBits{kRight});
    // Turning back first uses up the rest in the other direction.
    EXPECT_EQ(Notches.Add(0, -100), TBits{});
    EXPECT_EQ(Notches.Add(0, -100), TBits{kDown});
    Notches.Add(0, 100);
    Notches.Reset();
    EXPECT_EQ(Notches.Add(0, 30), TBits{}) << "the rest is gone after Reset";
}

TEST(WheelNotches, AWildDeltaIsCutToABoundedNumberOfNotches) {
    TWheelNotches Notches;
    EXPECT_EQ(Notches.Add(INT_MIN, INT_MAX).size(), size_t(2 * TWheelNotches::kMaxNotchesPerCall));
    // What was cut off is not owed later: only the remainder of the sum
    // stays (INT_MAX % 120 = 7 upwards).
    EXPECT_EQ(Notches.Add(0, 113), TBits{kUp});
    EXPECT_EQ(Notches.Add(INT_MAX, INT_MAX).size(), size_t(2 * TWheelNotches::kMaxNotchesPerCall));
}

} // namespace
