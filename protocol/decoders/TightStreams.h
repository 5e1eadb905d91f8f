#pragma once

#include <array>

#include "protocol/decoders/ZlibInflater.h"

// Tight's four zlib streams of a connection, each new at its start. Each
// rectangle that uses one adds a piece of input that inflates to exactly
// the bytes the rectangle needs; failures are worded as Tight's.
class TTightStreams {
  public:
    static constexpr int kCount = 4;
    TTightStreams();

    TZlibInflater& operator[](int i) { return FStreams[size_t(i)]; }
    // Resets the streams whose bits are set in iMask (bit i: stream i).
    void Reset(unsigned iMask = 0xF) {
        for (int i = 0; i < kCount; ++i)
            if (iMask & (1u << i))
                FStreams[size_t(i)].Reset();
    }

  private:
    std::array<TZlibInflater, kCount> FStreams;
};
