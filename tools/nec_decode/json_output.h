// nec-decode --json: one JSON object a line for each frame and repeat code of the analysis
// decoder and for each line of the window's log. Formatting only; what writes them and when
// is the analysis tap's business.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "decoder/nec_analysis.h"
#include "decoder/nec_diagnosis.h"

namespace nec::tool {

// How the window's decoder read the periods of a frame or repeat code the analysis decoder
// found: the same bytes (or the repeat line), nothing, or other bytes.
enum class WindowVerdict : std::uint8_t { Same, Missed, Different };
[[nodiscard]] std::string_view VerdictName(WindowVerdict verdict);

struct Comparison {
    WindowVerdict verdict = WindowVerdict::Same;
    std::span<const analysis::Miss> misses;  // the periods outside their windows
};

// `text` as a JSON string, quotes included: UTF-8 passes through, '"', '\' and control
// characters are escaped.
void AppendJsonString(std::string& out, std::string_view text);

// Each appends one object, without a line end.
void AppendFrameJson(std::string& out, const analysis::Frame& frame, const Comparison& window);
void AppendRepeatJson(std::string& out, const analysis::Repeat& repeat, const Comparison& window);
// `endMicros`: the end of the period whose decoding logged the line, from the start of the
// input.
void AppendWindowJson(std::string& out, std::string_view line, std::uint64_t endMicros);

}  // namespace nec::tool
