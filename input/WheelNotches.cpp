#include "input/WheelNotches.h"

#include <cstdlib>

namespace {

// Adds iDelta to iRest and appends a bit per whole notch: bPositive for a
// positive sum, bNegative for a negative one.
void TakeNotches(int& iRest, int iDelta, uint8_t bPositive, uint8_t bNegative, std::vector<uint8_t>& vOut) {
    // In 64 bits: the sum of two ints cannot overflow there.
    const int64_t iSum = int64_t(iRest) + iDelta;
    int64_t iNotches = iSum / TWheelNotches::kUnitsPerNotch;
    iRest = int(iSum % TWheelNotches::kUnitsPerNotch);
    if (iNotches > TWheelNotches::kMaxNotchesPerCall)
        iNotches = TWheelNotches::kMaxNotchesPerCall;
    else if (iNotches < -TWheelNotches::kMaxNotchesPerCall)
        iNotches = -TWheelNotches::kMaxNotchesPerCall;
    const uint8_t iBit = iNotches > 0 ? bPositive : bNegative;
    for (int64_t i = std::llabs(iNotches); i > 0; --i)
        vOut.push_back(iBit);
}

} // namespace

std::vector<uint8_t> TWheelNotches::Add(int iDeltaX, int iDeltaY) {
    std::vector<uint8_t> vBits;
    TakeNotches(FRestY, iDeltaY, kUp, kDown, vBits);
    TakeNotches(FRestX, iDeltaX, kLeft, kRight, vBits);
    return vBits;
}
