#include "decoder/frame_report.h"

namespace nec {
namespace {

// Mark outlines change colour between positions 16 and 17.
constexpr std::size_t kLastYellowPosition = 16;

constexpr int kMarkTop = 5;
constexpr int kSpaceTop = 23;
constexpr int kBarBottom = 30;  // exclusive: every bar ends on row 29
constexpr int kOutlineOpenTop = 20;

constexpr int kShortMarkWidth = 8;
constexpr int kLeaderMarkWidth = 60;
constexpr int kBit0SpaceWidth = 10;
constexpr int kBit1SpaceWidth = 20;
constexpr int kStartSpaceWidth = 30;

void SolidBar(CaptureState& s, Surface& surface, Color c, int top, int width) {
    const int x = s.DiagramX;
    surface.SetBrushColor(c);
    surface.SetPenColor(c);
    surface.Rectangle({x, top, x + width, kBarBottom});
    s.DiagramX = static_cast<std::uint16_t>(x + width);
}

void DrawMark(CaptureState& s, Surface& surface, std::size_t position, std::uint8_t length) {
    if (length == 0) {
        const int x = s.DiagramX;
        surface.SetBrushColor(clBlack);
        surface.SetPenColor(position <= kLastYellowPosition ? clYellow : clAqua);
        surface.Rectangle({x, kMarkTop, x + kShortMarkWidth, kBarBottom});
        // Erase the outline's bottom edge: the pulse shows open at the bottom.
        surface.SetPenColor(clBlack);
        surface.Rectangle({x + 1, kOutlineOpenTop, x + kShortMarkWidth - 1, kBarBottom});
        s.DiagramX = static_cast<std::uint16_t>(x + kShortMarkWidth);
    } else if (length == 8 || length == 9) {
        SolidBar(s, surface, clFuchsia, kMarkTop, kLeaderMarkWidth);
    }
}

void DrawSpace(CaptureState& s, Surface& surface, std::uint8_t length) {
    switch (length) {
        case kBit0Space:
            SolidBar(s, surface, clLime, kSpaceTop, kBit0SpaceWidth);
            break;
        case kBit1Space:
            SolidBar(s, surface, clRed, kSpaceTop, kBit1SpaceWidth);
            break;
        case kStartSpace:
            SolidBar(s, surface, clFuchsia, kSpaceTop, kStartSpaceWidth);
            break;
        default:
            break;
    }
}

}  // namespace

void ClearDiagram(Surface& surface) {
    surface.SetBrushColor(clBlack);
    surface.FillRect(surface.ClipBox());
}

void DrawTables(CaptureState& s, Surface& surface) {
    s.DiagramX = kDiagramStartX;
    for (std::size_t p = 1; p <= kTablePositions; ++p) {
        DrawMark(s, surface, p, s.MarkTable[p - 1]);
        DrawSpace(s, surface, s.SpaceTable[p - 1]);
    }
}

void ReportFrame(CaptureState& s) {
    if (s.BitCount != kFrameBits) {
        return;
    }
    if (AddressComplementHolds(s.FrameBytes) && CommandComplementHolds(s.FrameBytes)) {
        const FrameLine line = FormatFrameLine(s.FrameBytes[0], s.FrameBytes[2], false);
        Drawing drawing;
        ClearDiagram(drawing);
        s.SpaceCount = 0;
        DrawTables(s, drawing);
        if (s.CaptureForm != nullptr) {
            s.CaptureForm->AppendLine(line.view());
            s.CaptureForm->Draw(drawing);
        }
    }
    if (s.ReportPause != nullptr) {
        s.ReportPause->SleepMs(kReportPauseMs);
    }
}

}  // namespace nec
