// Cost of the decoder on the capture thread: one call per ended mark or space, and one frame
// report with the rasterising the window does afterwards.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "decoder/drawing.h"
#include "decoder/frame_report.h"
#include "decoder/nec_decoder.h"
#include "decoder/output.h"
#include "decoder/raster.h"

namespace {

using nec::CaptureState;
using nec::FrameBytesArray;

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

struct Ended {
    bool mark;
    std::uint8_t length;
};

void AppendFrame(std::vector<Ended>& out, std::uint8_t address, std::uint8_t command) {
    const FrameBytesArray bytes{address, static_cast<std::uint8_t>(~address), command,
                                static_cast<std::uint8_t>(~command)};
    out.push_back({true, 9});
    out.push_back({false, 4});
    for (std::uint8_t byte : bytes) {
        for (int bit = 0; bit < 8; ++bit) {
            out.push_back({true, 0});
            out.push_back({false, static_cast<std::uint8_t>((byte >> bit) & 1U)});
        }
    }
    out.push_back({true, 0});  // final burst
}

// Key presses as a receiver sees them: a frame, a few repeat codes while the key is held,
// then an idle line before the next key. No idle gap wraps to a data bit, so no report runs.
std::vector<Ended> RealisticStream() {
    std::vector<Ended> out;
    const std::array<std::uint8_t, 4> keys{0x08, 0x45, 0x1A, 0x0F};
    for (std::size_t k = 0; k < keys.size(); ++k) {
        out.push_back({false, 180});  // idle line
        AppendFrame(out, 0x04, keys.at(k));
        out.push_back({false, 39});
        for (std::size_t r = 0; r < k; ++r) {
            if (r > 0) {
                out.push_back({false, 96});
            }
            out.push_back({true, 9});
            out.push_back({false, 2});  // repeat code: a line each
            out.push_back({true, 0});
        }
    }
    return out;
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
        const Ended e = stream[i];
        if (e.mark) {
            nec::MarkEnded(s, e.length);
        } else {
            nec::SpaceEnded(s, e.length);
        }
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
    std::vector<Ended> frame;
    AppendFrame(frame, 0x04, 0x08);
    frame.pop_back();  // without the final burst, so the leader stays at position 1
    for (const Ended& e : frame) {
        if (e.mark) {
            nec::MarkEnded(s, e.length);
        } else {
            nec::SpaceEnded(s, e.length);
        }
    }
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
