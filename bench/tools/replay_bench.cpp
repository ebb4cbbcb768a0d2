// Replay throughput: a generated recording of one million lines, decoded from a file as
// nec-decode does it (target: under 0.5 s).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/nec_decode/replay.h"

namespace {

constexpr int kMillionLines = 1'000'000;

// Key presses at nominal NEC timing, each held for three repeat codes and then reported by an
// idle gap of 256.5 ms: 80 lines per press, every press a different key.
std::filesystem::path Recording(int lines) {
    auto path = std::filesystem::temp_directory_path() /
                ("nec-decode-bench-" + std::to_string(lines) + ".mode2");
    if (std::filesystem::exists(path)) {
        return path;
    }
    const std::string temp = path.string() + ".tmp";
    std::FILE* out = std::fopen(temp.c_str(), "wb");
    if (out == nullptr) {
        return {};
    }
    int written = 0;
    auto put = [&](const char* word, unsigned us) {
        if (written < lines) {
            std::fprintf(out, "%s %u\n", word, us);
            ++written;
        }
    };
    // `put` counts the lines: a while loop, since the condition changes inside a lambda.
    unsigned key = 0;
    while (written < lines) {
        const unsigned address = key & 0xFFU;
        const unsigned command = (key * 7U) & 0xFFU;
        const unsigned bytes[4] = {address, address ^ 0xFFU, command, command ^ 0xFFU};
        put("pulse", 9000);
        put("space", 4500);
        for (const unsigned byte : bytes) {
            for (unsigned bit = 0; bit < 8; ++bit) {
                put("pulse", 562);
                put("space", ((byte >> bit) & 1U) != 0 ? 1688 : 563);
            }
        }
        put("pulse", 562);
        for (int r = 0; r < 3; ++r) {
            put("space", r == 0 ? 40500 : 96188);
            put("pulse", 9000);
            put("space", 2250);
            put("pulse", 562);
        }
        put("space", 256500);
        ++key;
    }
    std::fclose(out);
    std::filesystem::rename(temp, path);
    return path;
}

void ReplayFile(benchmark::State& state, int lines, const nec::tool::ReplayOptions& options) {
    const auto path = Recording(lines);
    if (path.empty()) {
        state.SkipWithError("cannot write the recording");
        return;
    }
    std::size_t outputLines = 0;
    for (auto _ : state) {
        std::FILE* in = std::fopen(path.string().c_str(), "rb");
        nec::tool::ToolSink sink(
            [&outputLines](std::string_view line) {
                benchmark::DoNotOptimize(line.data());
                ++outputLines;
                return true;
            },
            options);
        const std::string error = nec::tool::ReplayStream(in, "bench", sink);
        std::fclose(in);
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * lines);
    state.counters["output_lines"] = benchmark::Counter(static_cast<double>(outputLines) /
                                                        static_cast<double>(state.iterations()));
}

void BM_ReplayMillionLines(benchmark::State& state) {
    ReplayFile(state, kMillionLines, {});
}
BENCHMARK(BM_ReplayMillionLines)->Unit(benchmark::kMillisecond);

void BM_ReplayMillionLinesWithFrames(benchmark::State& state) {
    ReplayFile(state, kMillionLines, {.pngDir = {}, .frames = true});
}
BENCHMARK(BM_ReplayMillionLinesWithFrames)->Unit(benchmark::kMillisecond);

// PNG export dominates when it is on: 10,000 lines make 125 pictures.
void BM_ReplayWithPngs(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / "nec-decode-bench-png";
    std::filesystem::create_directories(dir);
    ReplayFile(state, 10'000, {.pngDir = dir.string(), .frames = false});
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ReplayWithPngs)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
