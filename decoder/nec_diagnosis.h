// Why the window's decoder missed or misread a frame that the analysis decoder found: each
// period of the frame measured against the whole-millisecond window the window's decoder needs
// it in (lengths truncated, low eight bits: space 0 a zero bit, 1 a one bit, 2 a repeat code,
// 4 a frame start; a leader mark 7 to 10). What a user with a jittery receiver needs to mend
// the wiring or the invert box.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "decoder/nec_analysis.h"

namespace nec::analysis {

enum class Element : std::uint8_t {
    LeaderMark,   // only restarts the diagram's mark table; the bytes do not depend on it
    LeaderSpace,  // the frame start
    ZeroSpace,    // a zero bit's space
    OneSpace,     // a one bit's space
    RepeatSpace,  // a repeat code's space
};

// One period outside its window.
struct Miss {
    Element element = Element::LeaderSpace;
    int bit = -1;  // 0..31 for a bit's space (in the order sent), else -1
    std::uint32_t micros = 0;
    std::uint8_t windowLow = 0;  // whole milliseconds the window's decoder needs: low..high
    std::uint8_t windowHigh = 0;
    std::uint8_t reads = 0;     // what it makes of the period instead
    std::int64_t byMicros = 0;  // negative: under the window by so much; positive: over it
    friend bool operator==(const Miss&, const Miss&) = default;
};

// The whole-millisecond length the window's decoder reads for a period.
[[nodiscard]] constexpr std::uint8_t WindowLength(std::uint64_t micros) {
    return static_cast<std::uint8_t>((micros / 1000U) & 0xFFU);
}

// Every period of the frame outside its window, in the order they ended. Empty when the
// window's decoder reads every bit of the frame as sent.
[[nodiscard]] std::vector<Miss> DiagnoseFrame(const Frame& frame);
// The repeat code's mark and space outside their windows.
[[nodiscard]] std::vector<Miss> DiagnoseRepeat(const Repeat& repeat);

// "leader space", "one-space of bit 12", ...
[[nodiscard]] std::string ElementName(const Miss& miss);
// "leader space 3980 us: under the 4 ms window (4000-4999 us) by 20 us, reads as 3 ms"
[[nodiscard]] std::string Describe(const Miss& miss);

}  // namespace nec::analysis
