#pragma once

#include <chrono>
#include <cstdint>

// The plan of a paced update cycle, shared by the frame thread and by the
// programs that drive the cycle on their own thread.
//
// Each turn sends one update request: the first turn asks for the whole
// frame buffer, every later one for the changes only, except that a refresh
// asked for in between makes one turn ask for the whole frame buffer again.
// A turn lasts 1000 div the frame rate milliseconds; what the turn's work
// did not use of that is slept out.
class TFrameTurns {
  public:
    // Length of one turn at iFPS frames per second, in whole milliseconds
    // (1000 div iFPS); a rate below 1 counts as 1.
    static uint32_t IntervalMS(int iFPS);

    // How long a turn that began Elapsed ago sleeps: the interval less the
    // whole milliseconds elapsed (truncated, a negative time counting as 0),
    // or nothing when the turn already took the interval or longer.
    static std::chrono::milliseconds RemainingSleep(std::chrono::steady_clock::duration Elapsed,
                                                    uint32_t iIntervalMS);

    // Whether the coming turn asks for the changes only (true) or for the
    // whole frame buffer (false); bRefresh tells whether a refresh was asked
    // for since the previous turn.
    bool NextIncremental(bool bRefresh) {
        const bool bIncremental = bStarted && !bRefresh;
        bStarted = true;
        return bIncremental;
    }

  private:
    bool bStarted = false;
};
