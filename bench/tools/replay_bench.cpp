// Replay throughput: generated recordings decoded from a file as nec-decode does it (target for
// one million lines: well under 0.5 s).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/temp_dir.h"
#include "tools/nec_decode/analysis_tap.h"
#include "tools/nec_decode/input.h"
#include "tools/nec_decode/replay.h"

namespace {

constexpr int kMillion = 1'000'000;

using Put = std::function<void(char kind, unsigned us)>;  // 'p' pulse, 's' space, 't' timeout

// Key presses at nominal NEC timing, each held for three repeat codes and then reported by an
// idle gap of 256.5 ms (or ended by a receiver timeout): 80 periods a press, every press a
// different key. Stops when `more` says so.
void Presses(const std::function<bool()>& more, const Put& put, bool timeouts) {
    for (unsigned key = 0; more(); ++key) {
        const unsigned address = key & 0xFFU;
        const unsigned command = (key * 7U) & 0xFFU;
        const unsigned bytes[4] = {address, address ^ 0xFFU, command, command ^ 0xFFU};
        put('p', 9000);
        put('s', 4500);
        for (const unsigned byte : bytes) {
            for (unsigned bit = 0; bit < 8; ++bit) {
                put('p', 562);
                put('s', ((byte >> bit) & 1U) != 0 ? 1688 : 563);
            }
        }
        put('p', 562);
        for (int r = 0; r < 3; ++r) {
            put(timeouts ? 't' : 's', r == 0 ? 40500 : 96188);
            put('p', 9000);
            put('s', 2250);
            put('p', 562);
        }
        put(timeouts ? 't' : 's', 256500);
    }
}

// Writes the file once per run of the program; returns its path, empty on failure.
std::filesystem::path Generate(const std::string& name,
                               const std::function<void(std::FILE*)>& write) {
    auto path = std::filesystem::temp_directory_path() / ("nec-decode-bench-" + name);
    if (std::filesystem::exists(path)) {
        return path;
    }
    const std::string temp = path.string() + ".tmp";
    std::FILE* out = std::fopen(temp.c_str(), "wb");
    if (out == nullptr) {
        return {};
    }
    write(out);
    std::fclose(out);
    std::filesystem::rename(temp, path);
    return path;
}

// mode2: one period a line.
std::filesystem::path Mode2Lines(int lines) {
    return Generate(std::to_string(lines) + ".mode2", [lines](std::FILE* out) {
        int written = 0;
        Presses([&] { return written < lines; },
                [&](char kind, unsigned us) {
                    if (written < lines) {
                        std::fprintf(out, "%s %u\n", kind == 'p' ? "pulse" : "space", us);
                        ++written;
                    }
                },
                false);
    });
}

// ir-ctl's compact form: a burst to a line, each closed by "# timeout N" as a receiver with a
// timeout shorter than the repeat gap reports it; `periodsNotLines` counts periods instead.
std::filesystem::path IrCtl(int count, bool periodsNotLines) {
    const std::string name = std::to_string(count) + (periodsNotLines ? "-periods" : "-lines");
    return Generate(name + ".ir-ctl", [count, periodsNotLines](std::FILE* out) {
        int lines = 0;
        int periods = 0;
        Presses([&] { return (periodsNotLines ? periods : lines) < count; },
                [&](char kind, unsigned us) {
                    if ((periodsNotLines ? periods : lines) >= count) {
                        return;
                    }
                    ++periods;
                    if (kind == 't') {
                        std::fprintf(out, "# timeout %u\n", us);
                        ++lines;
                    } else {
                        std::fprintf(out, "%c%u ", kind == 'p' ? '+' : '-', us);
                    }
                },
                true);
    });
}

// Without the analysis decoder (as before it existed), with it for the diagnosis only (as
// nec-decode runs by default), or with its JSON.
enum class Analysis { Off, Diagnose, Json };

void ReplayFile(benchmark::State& state, const std::filesystem::path& path,
                const nec::tool::ReplayOptions& options, Analysis analysis = Analysis::Off) {
    if (path.empty()) {
        state.SkipWithError("cannot write the recording");
        return;
    }
    std::size_t outputLines = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        int error = 0;
        nec::tool::InputFile in = nec::tool::InputFile::Open(path.string(), error);
        nec::tool::ToolSink sink(
            [&outputLines](std::string_view line) {
                benchmark::DoNotOptimize(line.data());
                ++outputLines;
                return true;
            },
            options);
        nec::tool::AnalysisTap tap(
            analysis == Analysis::Json, [&sink](std::string_view line) { sink.Write(line); },
            [](std::string_view note) { benchmark::DoNotOptimize(note.data()); });
        if (analysis != Analysis::Off) {
            sink.SetTap(&tap);
        }
        const std::string why = nec::tool::ReplayStream(in, "bench", sink);
        if (!why.empty()) {
            state.SkipWithError(why.c_str());
            return;
        }
        bytes += std::filesystem::file_size(path);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["output_lines"] = benchmark::Counter(static_cast<double>(outputLines) /
                                                        static_cast<double>(state.iterations()));
}

void BM_ReplayMillionLines(benchmark::State& state) {
    ReplayFile(state, Mode2Lines(kMillion), {});
}
BENCHMARK(BM_ReplayMillionLines)->Unit(benchmark::kMillisecond);

void BM_ReplayMillionLinesWithFrames(benchmark::State& state) {
    ReplayFile(state, Mode2Lines(kMillion), {.pngDir = {}, .frames = true});
}
BENCHMARK(BM_ReplayMillionLinesWithFrames)->Unit(benchmark::kMillisecond);

void BM_ReplayMillionLinesWithAnalysis(benchmark::State& state) {
    ReplayFile(state, Mode2Lines(kMillion), {}, Analysis::Diagnose);
}
BENCHMARK(BM_ReplayMillionLinesWithAnalysis)->Unit(benchmark::kMillisecond);

void BM_ReplayMillionLinesJson(benchmark::State& state) {
    ReplayFile(state, Mode2Lines(kMillion), {.pngDir = {}, .frames = false, .json = true},
               Analysis::Json);
}
BENCHMARK(BM_ReplayMillionLinesJson)->Unit(benchmark::kMillisecond);

// One million ir-ctl lines: 20 periods a line on average, so twenty times the periods above.
void BM_ReplayMillionIrCtlLines(benchmark::State& state) {
    ReplayFile(state, IrCtl(kMillion, false), {});
}
BENCHMARK(BM_ReplayMillionIrCtlLines)->Unit(benchmark::kMillisecond);

// The same million periods as the mode2 benchmark, written the ir-ctl way.
void BM_ReplayMillionIrCtlPeriods(benchmark::State& state) {
    ReplayFile(state, IrCtl(kMillion, true), {});
}
BENCHMARK(BM_ReplayMillionIrCtlPeriods)->Unit(benchmark::kMillisecond);

// PNG export dominates when it is on: 10,000 lines make 125 pictures.
void BM_ReplayWithPngs(benchmark::State& state) {
    const nec::test::TempDir dir("nec-decode-bench-png");
    ReplayFile(state, Mode2Lines(10'000), {.pngDir = dir.path().string(), .frames = false});
}
BENCHMARK(BM_ReplayWithPngs)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
