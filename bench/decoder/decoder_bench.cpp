// Cost of the decoder on the capture thread: one call per ended mark or space, and one frame
// report with the rasterising the window does afterwards.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "decoder/canvas.h"
#include "decoder/drawing.h"
#include "decoder/frame_report.h"
#include "decoder/nec_decoder.h"
#include "decoder/output.h"
#include "tests/support/recording_output.h"

namespace {

using nec::CaptureState;

class NullSink final : public nec::OutputSink {
  public:
    void AppendLine(std::string_view line) override { benchmark::DoNotOptimize(line.data()); }
    void Draw(const nec::Drawing& drawing) override { benchmark::DoNotOptimize(&drawing); }
};

// What the window does with a drawing: replays it onto the picture.
class RasterSink final : public nec::OutputSink {
  public:
    void AppendLine(std::string_view line) override { benchmark::DoNotOptimize(line.data()); }
    void Draw(const nec::Drawing& drawing) override {
        drawing.ReplayOn(canvas);
        benchmark::DoNotOptimize(canvas.Data());
    }
    nec::Canvas canvas;
};

using nec::test::Ended;

// Key presses as a receiver sees them: a frame, a few repeat codes while the key is held,
// then an idle line before the next key. No idle gap wraps to a data bit, so no report runs.
std::vector<Ended> RealisticStream() {
    nec::test::NecEncoder presses;
    const std::array<std::uint8_t, 4> keys{0x08, 0x45, 0x1A, 0x0F};
    for (std::size_t k = 0; k < keys.size(); ++k) {
        presses.Space(180'000).Nec(0x04, keys.at(k)).Space(39'000);
        for (std::size_t r = 0; r < k; ++r) {
            if (r > 0) {
                presses.Space(96'000);
            }
            presses.Repeat();  // a line each
        }
    }
    return nec::test::Lengths(presses.Periods());
}

void BM_DecoderCall(benchmark::State& state) {
    const std::vector<Ended> stream = RealisticStream();
    NullSink sink;
    nec::NoSleeper sleeper;
    CaptureState s;
    s.CaptureForm = &sink;
    s.ReportPause = &sleeper;
    std::size_t i = 0;
    for (auto _ : state) {
        nec::test::Feed(s, stream[i]);
        if (++i == stream.size()) {
            i = 0;
        }
    }
    benchmark::DoNotOptimize(s.FrameBytes);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecoderCall);

// A state holding the widest frame a remote sends: leader, start space and 32 bits.
void HoldFullFrame(CaptureState& s) {
    nec::test::Feed(s, nec::test::EncodeFrame(nec::test::NecBytes(0x04, 0x08)));
}

// One report of a held full frame; with RasterSink its drawing is rasterised as well.
template <class Sink>
void BM_Report(benchmark::State& state) {
    Sink sink;
    nec::NoSleeper sleeper;
    CaptureState s;
    s.CaptureForm = &sink;
    s.ReportPause = &sleeper;
    HoldFullFrame(s);
    for (auto _ : state) {
        nec::ReportFrame(s);  // leaves BitCount and the tables as they were
    }
    if (s.DiagramX != 836) {
        state.SkipWithError("unexpected drawing width");
    }
}
BENCHMARK(BM_Report<NullSink>)->Name("BM_ReportFrame");
BENCHMARK(BM_Report<RasterSink>)->Name("BM_ReportFrameAndRaster")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
