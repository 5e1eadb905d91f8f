/*
 * Computes a turn's length from the frame rate and the sleep left in it.
 */
#include "pacing/FrameTurns.h"

#include <algorithm>

using std::chrono::milliseconds;

uint32_t TFrameTurns::IntervalMS(int iFPS) {
    // 30 gives 33 ms; the max also keeps 0 from dividing.
    return uint32_t(1000 / std::max(1, iFPS));
}

milliseconds TFrameTurns::RemainingSleep(std::chrono::steady_clock::duration Elapsed, uint32_t iIntervalMS) {
    int64_t iElapsedMS = std::chrono::duration_cast<milliseconds>(Elapsed).count();
    if (iElapsedMS < 0)
        iElapsedMS = 0;
    if (iElapsedMS < int64_t(iIntervalMS))
        return milliseconds(int64_t(iIntervalMS) - iElapsedMS);
    return milliseconds(0);
}
