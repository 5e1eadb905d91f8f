#pragma once

#include <cstddef>
#include <vector>

// The yardstick of the decoder benchmarks: a plain memcpy of a frame's bytes
// on this machine, timed in the same process and interleaved with the
// decoder's own iterations, so that both see the same load, caches and clock.
class TMemcpyBaseline {
  public:
    // One timed memcpy of iBytes, in seconds of thread CPU time, between two
    // buffers kept here whose pages are mapped before any copy is timed.
    static double TimeOneCopy(size_t iBytes);

    // The median of the samples (0 for none). Medians, not means, so that a
    // loaded machine's occasional stalls move neither side of the ratio.
    static double Median(std::vector<double> vSamples);
};
