// Frame report: checks a held frame's inverted bytes, logs it and draws the timing diagram.
#pragma once

#include <cstdint>

#include "decoder/drawing.h"
#include "decoder/nec_decoder.h"

namespace nec {

inline constexpr unsigned kReportPauseMs = 50;
inline constexpr int kDiagramStartX = 10;

// Each byte followed by its bitwise complement, for the address and for the command.
[[nodiscard]] constexpr bool AddressComplementHolds(const FrameBytesArray& b) {
    return static_cast<std::uint8_t>(b[0] ^ b[1]) == 0xFF;
}
[[nodiscard]] constexpr bool CommandComplementHolds(const FrameBytesArray& b) {
    return static_cast<std::uint8_t>(b[2] ^ b[3]) == 0xFF;
}

// Paints the whole surface black: brush black, fill the clip box; the pen is not touched.
void ClearDiagram(Surface& surface);

// Draws the bars for both tables from x = 10 on; updates s.DiagramX as it goes.
void DrawTables(CaptureState& s, Surface& surface);

// Runs only while BitCount is 32: on a valid frame logs the line, hands over the clear and
// the bars, resets SpaceCount; then, valid or not, pauses 50 ms.
void ReportFrame(CaptureState& s);

}  // namespace nec
