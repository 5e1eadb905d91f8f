/*
 * Turns Qt button sets into small bit masks and scales view coordinates to frame coordinates,
 * saturating at the int limits.
 */
#include "input/PointerMapping.h"

#include <climits>
#include <cmath>
#include <initializer_list>

namespace {

struct TButtonBit {
    Qt::MouseButton Button;
    uint8_t iBit;
};

uint8_t MaskOf(Qt::MouseButtons Buttons, std::initializer_list<TButtonBit> vBits) {
    uint8_t iMask = 0;
    for (const TButtonBit& b : vBits)
        if (Buttons & b.Button)
            iMask |= b.iBit;
    return iMask;
}

} // namespace

uint8_t PointerButtonMask(Qt::MouseButtons Buttons) {
    // Left and right held together give 1 | 4 = 5.
    return MaskOf(Buttons, {{Qt::LeftButton, 1}, {Qt::MiddleButton, 2}, {Qt::RightButton, 4}});
}

uint8_t PointerExtraButtons(Qt::MouseButtons Buttons) {
    return MaskOf(Buttons, {{Qt::BackButton, 1}, {Qt::ForwardButton, 2}});
}

int ViewToFramePosition(double dViewPos, double dViewSize, int iFrameSize) {
    // Negated so that a NaN size also returns 0.
    if (!(dViewSize > 0.0))
        return 0;
    // Rounds toward zero without clamping to the frame: 50 of 200 over 101 pixels gives 25, and
    // 200 gives 101.
    const double dPos = std::trunc(dViewPos / dViewSize * double(iFrameSize));
    // Converting a NaN or an out-of-range double to int is undefined.
    if (std::isnan(dPos))
        return 0;
    if (dPos <= double(INT_MIN))
        return INT_MIN;
    if (dPos >= double(INT_MAX))
        return INT_MAX;
    return int(dPos);
}
