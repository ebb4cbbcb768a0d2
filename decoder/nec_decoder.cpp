#include "decoder/nec_decoder.h"

#include <cstdio>

#include "decoder/frame_report.h"

namespace nec {
namespace {

constexpr bool IsLeaderMark(std::uint8_t length) {
    return length >= kLeaderMarkMin && length <= kLeaderMarkMax;
}

// Stores a length at the position after the one stored last; the callers restart the count.
void StoreNext(std::uint8_t& count, std::array<std::uint8_t, kTablePositions>& table,
               std::uint8_t length) {
    ++count;
    table[count - 1] = length;
}

}  // namespace

void MarkEnded(CaptureState& s, std::uint8_t length) {
    s.LastDuration = length;
    if (IsLeaderMark(length)) {
        s.MarkCount = 0;
    }
    if (s.MarkCount > kTablePositions - 1) {
        s.MarkCount = 0;
    }
    StoreNext(s.MarkCount, s.MarkTable, length);
}

void SpaceEnded(CaptureState& s, std::uint8_t length) {
    s.LastDuration = length;
    if (s.SpaceCount > kTablePositions - 1) {
        s.SpaceCount = 0;
    }
    if (length == kStartSpace) {
        s.SpaceCount = 0;
    }
    if (length != kRepeatSpace) {
        StoreNext(s.SpaceCount, s.SpaceTable, length);
    }

    switch (length) {
        case kBit0Space:
        case kBit1Space: {
            if (s.BitCount == kFrameBits) {
                ReportFrame(s);
                s.BitCount = 0;
            }
            ++s.BitCount;
            // Bits 1-8 go to byte 0, 9-16 to byte 1, and so on.
            ShiftInBit(s, s.FrameBytes[static_cast<std::size_t>((s.BitCount - 1) / 8)]);
            if (s.BitCount == kFrameBits && s.CaptureForm != nullptr) {
                s.CaptureForm->FrameCompleted(s.FrameBytes);
            }
            break;
        }
        case kRepeatSpace:
            if (s.BitCount == kFrameBits && s.CaptureForm != nullptr) {
                const FrameLine line = FormatFrameLine(s.FrameBytes[0], s.FrameBytes[2], true);
                s.CaptureForm->AppendLine(line.view());
            }
            break;
        case kStartSpace:
            // A held or half-received frame is dropped without a word.
            s.BitCount = 0;
            break;
        default:
            break;
    }
}

void ShiftInBit(const CaptureState& s, std::uint8_t& byte) {
    byte = static_cast<std::uint8_t>(byte >> 1U);
    if (s.LastDuration == kBit1Space) {
        byte = static_cast<std::uint8_t>(byte | 0x80U);
    }
}

void ResetDecoder(CaptureState& s) {
    s.BitCount = 0;
    s.SpaceCount = 0;
    s.MarkCount = 0;
    s.SpaceTable.fill(0);
    s.MarkTable.fill(0);
}

FrameLine FormatFrameLine(std::uint8_t address, std::uint8_t command, bool repeat) {
    FrameLine line;
    const int n = std::snprintf(line.text.data(), line.text.size(), "Адрес: %.2X Команда:%.2X%s",
                                static_cast<unsigned>(address), static_cast<unsigned>(command),
                                repeat ? " REPEAT" : "");
    line.size = n > 0 ? static_cast<std::size_t>(n) : 0;
    return line;
}

}  // namespace nec
