// NEC pulse decoder: one state record fed one ended mark or space at a time.
// No clock, thread, port or toolkit in here: lengths come in, lines and frame reports go out
// through the sink named in the state.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "decoder/output.h"

namespace nec {

// Lengths (whole milliseconds, truncated, low eight bits) that carry meaning.
inline constexpr std::uint8_t kBit0Space = 0;      // 0.5625 ms
inline constexpr std::uint8_t kBit1Space = 1;      // 1.6875 ms
inline constexpr std::uint8_t kRepeatSpace = 2;    // 2.25 ms
inline constexpr std::uint8_t kStartSpace = 4;     // 4.5 ms
inline constexpr std::uint8_t kLeaderMarkMin = 7;  // 9 ms leader, with tolerance
inline constexpr std::uint8_t kLeaderMarkMax = 10;

inline constexpr std::size_t kTablePositions = 33;
inline constexpr int kFrameBits = 32;

// The one record of capture and decoder variables. Zero at start.
struct CaptureState {
    // Decoder fields.
    std::uint8_t LastDuration = 0;
    std::uint8_t MarkCount = 0;   // position of the mark stored last; 0: none since restart
    std::uint8_t SpaceCount = 0;  // likewise for spaces
    // Position p (1..33) lives at index p - 1.
    std::array<std::uint8_t, kTablePositions> MarkTable{};
    std::array<std::uint8_t, kTablePositions> SpaceTable{};
    std::int32_t BitCount = 0;     // 32: a complete frame is held
    FrameBytesArray FrameBytes{};  // address, ~address, command, ~command

    // Diagram field: horizontal drawing position while a report draws.
    std::uint16_t DiagramX = 0;

    // Where lines and drawings go (the main window's queue in the tool), and what pauses
    // after a report. Both are set before the first call and outlive the decoding.
    OutputSink* CaptureForm = nullptr;
    Sleeper* ReportPause = nullptr;

    // Capture fields, written only by the capture thread while it runs.
    std::uint32_t EventMask = 0;
    std::uint32_t ModemStatus = 0;
    double CounterFrequency = 0.0;
    double MarkStart = 0.0;
    double SpaceStart = 0.0;

    // 16 (the CTS bit of the status word) when the receiver's output is inverted, else 0.
    // Written by the window's thread, read by the capture thread at every wake-up.
    std::atomic<std::uint8_t> InvertMask{0};
};

// A mark (status word zero) of the given length has ended.
void MarkEnded(CaptureState& s, std::uint8_t length);
// A space (status word nonzero) of the given length has ended. May append a repeat line and
// may run ReportFrame.
void SpaceEnded(CaptureState& s, std::uint8_t length);
// Shifts one bit into a frame byte, least significant bit first: the bit is 1 when
// LastDuration is 1.
void ShiftInBit(const CaptureState& s, std::uint8_t& byte);

// Returns the decoder to the empty state with both tables cleared, as a capture start does.
void ResetDecoder(CaptureState& s);

// "Адрес: %.2x Команда:%.2x" with upper-case hex digits. 39 bytes of UTF-8 at most, with
// the " REPEAT" suffix.
inline constexpr std::size_t kFrameLineCapacity = 48;
struct FrameLine {
    std::array<char, kFrameLineCapacity> text{};
    std::size_t size = 0;
    [[nodiscard]] std::string_view view() const { return {text.data(), size}; }
};
FrameLine FormatFrameLine(std::uint8_t address, std::uint8_t command, bool repeat);

}  // namespace nec
