// nec-decode --json: one million frame objects formatted and written to a file (/dev/null or
// NUL), as the replay writes them (target: under a second); and a million mode2 lines replayed
// with the analysis decoder beside the window's, with and without --json.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "decoder/nec_analysis.h"
#include "tools/nec_decode/json_output.h"

namespace {

constexpr int kMillion = 1'000'000;

#ifdef _WIN32
constexpr const char* kNull = "NUL";
#else
constexpr const char* kNull = "/dev/null";
#endif

nec::analysis::Frame SampleFrame(unsigned key) {
    nec::analysis::Frame f;
    const auto a = static_cast<std::uint8_t>(key);
    const auto c = static_cast<std::uint8_t>(key * 7U);
    f.bytes = {a, static_cast<std::uint8_t>(~a), c, static_cast<std::uint8_t>(~c)};
    f.scancode = nec::analysis::ScancodeOf(f.bytes);
    f.startMicros = 1000000ULL + key * 108000ULL;
    f.timing = {9013.0, 4471.0, 571.3, 552.8, 1679.1, 566.0, 562.1};
    return f;
}

void BM_JsonMillionFrames(benchmark::State& state) {
    std::FILE* out = std::fopen(kNull, "wb");
    if (out == nullptr) {
        state.SkipWithError("cannot open the null device");
        return;
    }
    std::string line;
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (unsigned key = 0; key < static_cast<unsigned>(kMillion); ++key) {
            line.clear();
            nec::tool::AppendFrameJson(line, SampleFrame(key), {});
            line += '\n';
            std::fwrite(line.data(), 1, line.size(), out);
            bytes += line.size();
        }
        std::fflush(out);
    }
    std::fclose(out);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_JsonMillionFrames)->Unit(benchmark::kMillisecond);

}  // namespace
