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

// Takes the drawing's place when nobody shows the diagram: the bars still move DiagramX as
// drawn ones would, and the calls compile away.
struct NoSurface {
    void SetPenColor(Color /*c*/) {}
    void SetBrushColor(Color /*c*/) {}
    void Rectangle(Rect /*r*/) {}
};

// Templates over the target, so the report's own Drawing (final) and NoSurface are called
// directly; the Surface& entry point stays for everyone else.
template <class Target>
void SolidBar(CaptureState& s, Target& surface, Color c, int top, int width) {
    const int x = s.DiagramX;
    surface.SetBrushColor(c);
    surface.SetPenColor(c);
    surface.Rectangle({x, top, x + width, kBarBottom});
    s.DiagramX = static_cast<std::uint16_t>(x + width);
}

template <class Target>
void DrawMark(CaptureState& s, Target& surface, std::size_t position, std::uint8_t length) {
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

template <class Target>
void DrawSpace(CaptureState& s, Target& surface, std::uint8_t length) {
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

template <class Target>
void DrawTablesOn(CaptureState& s, Target& surface) {
    s.DiagramX = kDiagramStartX;
    for (std::size_t p = 1; p <= kTablePositions; ++p) {
        DrawMark(s, surface, p, s.MarkTable[p - 1]);
        DrawSpace(s, surface, s.SpaceTable[p - 1]);
    }
}

}  // namespace

void ClearDiagram(Surface& surface) {
    surface.SetBrushColor(clBlack);
    surface.FillRect(surface.ClipBox());
}

void DrawTables(CaptureState& s, Surface& surface) {
    DrawTablesOn(s, surface);
}

void ReportFrame(CaptureState& s) {
    if (s.BitCount != kFrameBits) {
        return;
    }
    if (AddressComplementHolds(s.FrameBytes) && CommandComplementHolds(s.FrameBytes)) {
        const FrameLine line = FormatFrameLine(s.FrameBytes[0], s.FrameBytes[2], false);
        OutputSink* const form = s.CaptureForm;
        if (form == nullptr || form->ShowsDiagram()) {
            Drawing drawing;
            ClearDiagram(drawing);
            s.SpaceCount = 0;
            DrawTablesOn(s, drawing);
            if (form != nullptr) {
                form->AppendLine(line.view());
                form->Draw(drawing);
                form->FrameReported();
            }
        } else {
            NoSurface nobody;
            s.SpaceCount = 0;
            DrawTablesOn(s, nobody);
            form->AppendLine(line.view());
            form->FrameReported();
        }
    }
    if (s.ReportPause != nullptr) {
        s.ReportPause->SleepMs(kReportPauseMs);
    }
}

}  // namespace nec
