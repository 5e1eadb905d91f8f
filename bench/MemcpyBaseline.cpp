// The memcpy yardstick of the decoder benchmarks.
#include "MemcpyBaseline.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include <benchmark/benchmark.h>

#include "ThreadCpuClock.h"

namespace {

struct TCopyBuffers {
    std::unique_ptr<unsigned char[]> pSource;
    std::unique_ptr<unsigned char[]> pDest;
};

// Buffers per size, written once so that every page is mapped before any
// copy is timed. The benchmarks run on one thread.
TCopyBuffers& BuffersFor(size_t iBytes) {
    static std::map<size_t, TCopyBuffers> Buffers;
    auto It = Buffers.find(iBytes);
    if (It == Buffers.end()) {
        TCopyBuffers b{std::make_unique<unsigned char[]>(iBytes), std::make_unique<unsigned char[]>(iBytes)};
        for (size_t i = 0; i < iBytes; ++i)
            b.pSource[i] = static_cast<unsigned char>(i * 31);
        std::memset(b.pDest.get(), 0, iBytes);
        It = Buffers.emplace(iBytes, std::move(b)).first;
    }
    return It->second;
}

} // namespace

double TMemcpyBaseline::TimeOneCopy(size_t iBytes) {
    TCopyBuffers& b = BuffersFor(iBytes);
    const double t0 = TThreadCpuClock::Now();
    std::memcpy(b.pDest.get(), b.pSource.get(), iBytes);
    benchmark::ClobberMemory();
    const double t1 = TThreadCpuClock::Now();
    benchmark::DoNotOptimize(b.pDest[iBytes / 2]);
    return t1 - t0;
}

double TMemcpyBaseline::Median(std::vector<double> vSamples) {
    if (vSamples.empty())
        return 0;
    const auto Middle = vSamples.begin() + std::ptrdiff_t(vSamples.size() / 2);
    std::nth_element(vSamples.begin(), Middle, vSamples.end());
    return *Middle;
}
