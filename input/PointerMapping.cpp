#include "input/PointerMapping.h"

#include <climits>
#include <cmath>

uint8_t PointerButtonMask(Qt::MouseButtons Buttons) {
    uint8_t iMask = 0;
    if (Buttons & Qt::LeftButton)
        iMask |= 1;
    if (Buttons & Qt::MiddleButton)
        iMask |= 2;
    if (Buttons & Qt::RightButton)
        iMask |= 4;
    return iMask;
}

int ViewToFramePosition(double dViewPos, double dViewSize, int iFrameSize) {
    if (!(dViewSize > 0.0))
        return 0;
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
