// The analysis decoder's throughput: one million periods of key presses at nominal timing
// with a little jitter, fed from memory (target: within twice the replay of a million mode2
// lines, which also reads and parses them).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "decoder/nec_analysis.h"
#include "decoder/period.h"
#include "tests/support/nec_waveform.h"

namespace {

constexpr std::size_t kMillion = 1'000'000;

struct Counting final : nec::analysis::Listener {
    void OnFrame(const nec::analysis::Frame& frame) override {
        benchmark::DoNotOptimize(frame.bytes);
        ++frames;
    }
    void OnRepeat(const nec::analysis::Repeat& repeat) override {
        benchmark::DoNotOptimize(repeat.bytes);
        ++repeats;
    }
    std::uint64_t frames = 0;
    std::uint64_t repeats = 0;
};

// Presses of changing keys, each a frame and three repeat codes, until a million periods.
std::vector<nec::Period> Periods() {
    nec::test::NecEncoder e(nec::test::NecTiming::Jittered(3));
    std::vector<nec::Period> periods;
    for (unsigned key = 0; periods.size() < kMillion; ++key) {
        e.Space(110000).Nec(static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(key * 7));
        for (int r = 0; r < 3; ++r) {
            e.Space(r == 0 ? 40000 : 96000).Repeat();
        }
        for (const nec::test::TimedPeriod& p : e.Take()) {
            periods.push_back({p.mark ? nec::PeriodKind::Mark : nec::PeriodKind::Space,
                               static_cast<std::uint64_t>(std::llround(p.us))});
        }
    }
    periods.resize(kMillion);
    return periods;
}

void BM_AnalyserMillionPeriods(benchmark::State& state) {
    const std::vector<nec::Period> periods = Periods();
    Counting counting;
    for (auto _ : state) {
        nec::analysis::Analyser analyser(counting);
        for (const nec::Period& p : periods) {
            if (p.IsMark()) {
                analyser.Mark(p.micros);
            } else {
                analyser.Space(p.micros);
            }
        }
        analyser.Finish();
    }
    state.counters["frames"] = benchmark::Counter(static_cast<double>(counting.frames) /
                                                  static_cast<double>(state.iterations()));
    state.counters["repeats"] = benchmark::Counter(static_cast<double>(counting.repeats) /
                                                   static_cast<double>(state.iterations()));
}
BENCHMARK(BM_AnalyserMillionPeriods)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
