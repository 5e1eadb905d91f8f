// Decoder throughput at 1920 x 1080 in true colour and palette mode: Raw,
// CopyRect (a full-frame scroll both ways), RRE and Hextile, each fed
// through the transport's in-memory peer and timed over one call of the
// update cycle. Every figure is also given as a ratio to a plain memcpy of
// the frame's bytes (1920 x 1080 x 4) measured in the same process. Times
// are the thread's CPU time (see ThreadCpuClock.h).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchConnection.h"
#include "BenchStreams.h"
#include "MemcpyBaseline.h"
#include "ThreadCpuClock.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 4;
constexpr int kScrollRows = 3;

// Mpixel/s of the whole frame over the benchmark's own time, the ratio of
// the median decode to the median memcpy sampled alongside it, and the goal
// that ratio should stay within.
void ReportFigures(benchmark::State& State, const std::vector<double>& vSeconds,
                   const std::vector<double>& vMemcpySeconds, double dGoalRatio) {
    const double dIterations = double(State.iterations());
    const double dMemcpy = TMemcpyBaseline::Median(vMemcpySeconds);
    if (dIterations == 0 || dMemcpy <= 0)
        return;
    State.counters["Mpixel/s"] =
        benchmark::Counter(dIterations * kWidth * kHeight / 1e6, benchmark::Counter::kIsRate);
    State.counters["median_ms"] = TMemcpyBaseline::Median(vSeconds) * 1e3;
    State.counters["memcpy_ms"] = dMemcpy * 1e3;
    State.counters["ratio_to_memcpy"] = TMemcpyBaseline::Median(vSeconds) / dMemcpy;
    State.counters["goal_ratio"] = dGoalRatio;
}

void BM_Memcpy(benchmark::State& State) {
    std::vector<double> vSeconds;
    for (auto _ : State) {
        const double dSeconds = TMemcpyBaseline::TimeOneCopy(kFrameBytes);
        State.SetIterationTime(dSeconds);
        vSeconds.push_back(dSeconds);
    }
    ReportFigures(State, vSeconds, vSeconds, 1.0);
}

// Feeds the same update every iteration and times the update cycle's call
// that reads and paints it. Before each iteration, outside the timed part,
// one memcpy of the frame's bytes is timed as the yardstick.
void RunDecode(benchmark::State& State, bool bTrueColor, const TBenchStreams::TBytes& vUpdate,
               double dGoalRatio) {
    TBenchConnection Connection(kWidth, kHeight, bTrueColor);
    if (!Connection.Ready()) {
        State.SkipWithError("the in-memory connection did not come up");
        return;
    }
    std::vector<double> vSeconds;
    std::vector<double> vMemcpySeconds;
    for (auto _ : State) {
        vMemcpySeconds.push_back(TMemcpyBaseline::TimeOneCopy(kFrameBytes));
        Connection.Feed(vUpdate);
        const int64_t iFramesBefore = Connection.Vnc().FramesReceived();
        const double t0 = TThreadCpuClock::Now();
        const bool bOk = Connection.Turn();
        const double t1 = TThreadCpuClock::Now();
        if (!bOk || Connection.Vnc().FramesReceived() != iFramesBefore + 1) {
            State.SkipWithError("the update was not read");
            return;
        }
        const double dSeconds = t1 - t0;
        State.SetIterationTime(dSeconds);
        vSeconds.push_back(dSeconds);
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(vUpdate.size()));
    ReportFigures(State, vSeconds, vMemcpySeconds, dGoalRatio);
}

struct TDecodeCase {
    const char* sName;
    double dGoalRatio;
    std::function<TBenchStreams::TBytes(int P)> MakeUpdate;
};

void RegisterAll() {
    benchmark::RegisterBenchmark("Memcpy/frame_bytes", BM_Memcpy)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);

    const TDecodeCase Cases[] = {
        {"Raw", 1.5, [](int P) { return TBenchStreams::RawFrame(kWidth, kHeight, P); }},
        {"CopyRect_scroll_up", 2.0,
         [](int) { return TBenchStreams::ScrollFrame(kWidth, kHeight, kScrollRows, true); }},
        {"CopyRect_scroll_down", 2.0,
         [](int) { return TBenchStreams::ScrollFrame(kWidth, kHeight, kScrollRows, false); }},
        {"RRE", 3.0, [](int P) { return TBenchStreams::RREFrame(kWidth, kHeight, P); }},
        {"Hextile", 3.0, [](int P) { return TBenchStreams::HextileFrame(kWidth, kHeight, P); }},
    };
    for (const TDecodeCase& Case : Cases) {
        for (const bool bTrueColor : {true, false}) {
            const std::string sName = std::string(Case.sName) + (bTrueColor ? "/true_colour" : "/palette");
            // Built once, at registration, and shared by every run of the case.
            auto pUpdate = std::make_shared<TBenchStreams::TBytes>(Case.MakeUpdate(bTrueColor ? 4 : 1));
            const double dGoal = Case.dGoalRatio;
            benchmark::RegisterBenchmark(sName.c_str(),
                                         [bTrueColor, pUpdate, dGoal](benchmark::State& State) {
                                             RunDecode(State, bTrueColor, *pUpdate, dGoal);
                                         })
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RegisterAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
