#pragma once

#include <ctime>

// CPU time of the calling thread, in seconds. The benchmarks time with it
// rather than with a wall clock: on a machine shared with builds and tests,
// wall-clock time mostly measures how long the thread waited for a core,
// and waits hit a long decode far more often than a short memcpy.
class TThreadCpuClock {
  public:
    static double Now() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    }
};
