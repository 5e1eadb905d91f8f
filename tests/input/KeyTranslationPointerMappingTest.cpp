// Mouse buttons and view coordinates as the window turns them into pointer events.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "input/PointerMapping.h"

namespace {

TEST(PointerMapping, ButtonMaskHasLeftMiddleRightOnly) {
    EXPECT_EQ(PointerButtonMask(Qt::NoButton), 0);
    EXPECT_EQ(PointerButtonMask(Qt::LeftButton), 1);
    EXPECT_EQ(PointerButtonMask(Qt::MiddleButton), 2);
    EXPECT_EQ(PointerButtonMask(Qt::RightButton), 4);
    EXPECT_EQ(PointerButtonMask(Qt::LeftButton | Qt::RightButton), 5);
    EXPECT_EQ(PointerButtonMask(Qt::LeftButton | Qt::MiddleButton | Qt::RightButton), 7);
    EXPECT_EQ(PointerButtonMask(Qt::BackButton | Qt::ForwardButton | Qt::ExtraButton5), 0);
}

TEST(PointerMapping, ExtraButtonsAreBackAndForwardOnly) {
    EXPECT_EQ(PointerExtraButtons(Qt::NoButton), 0);
    EXPECT_EQ(PointerExtraButtons(Qt::BackButton), 1);
    EXPECT_EQ(PointerExtraButtons(Qt::ForwardButton), 2);
    EXPECT_EQ(PointerExtraButtons(Qt::BackButton | Qt::ForwardButton | Qt::LeftButton), 3);
    EXPECT_EQ(PointerExtraButtons(Qt::LeftButton | Qt::MiddleButton | Qt::RightButton | Qt::ExtraButton5), 0);
}

struct TPositionCase {
    double dViewPos, dViewSize;
    int iFrameSize;
    int iExpected;
};

TEST(PointerMapping, PositionIsScaledAndTruncatedTowardZero) {
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    const double kInf = std::numeric_limits<double>::infinity();
    const TPositionCase kCases[] = {
        {10.7, 640, 640, 10}, // view sized to the frame: one unit is one pixel
        {20.2, 480, 480, 20},
        {0, 640, 640, 0},
        {639.99, 640, 640, 639},
        {100, 200, 800, 400}, // a view half the frame's size
        {1, 3, 10, 3},        // 3.33 -> 3
        {-0.5, 640, 640, 0},  // toward zero, not down
        {-1.5, 640, 640, -1},
        {700, 640, 640, 700}, // beyond the frame: not clamped
        {10, 0, 640, 0},      // a view of no size
        {10, -5, 640, 0},
        {kNaN, 640, 640, 0},
        {1e300, 1, 640, INT_MAX}, // beyond int: the nearest int
        {-1e300, 1, 640, INT_MIN},
        {kInf, 640, 640, INT_MAX},
    };
    for (const TPositionCase& c : kCases)
        EXPECT_EQ(ViewToFramePosition(c.dViewPos, c.dViewSize, c.iFrameSize), c.iExpected)
            << c.dViewPos << " / " << c.dViewSize << " * " << c.iFrameSize;
}

} // namespace
