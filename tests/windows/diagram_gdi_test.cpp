// Windows' own GDI against the shared raster: a drawing played with real pens, brushes,
// Rectangle and FillRect onto the Win32 window's picture gives the very pixels that Canvas
// (the Qt window's picture and the PNG export) gives, for the worked frame, the widest
// (clipped) drawing and many random tables.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "decoder/canvas.h"
#include "decoder/frame_report.h"
#include "decoder/nec_decoder.h"
#include "ui/win32/gdi_picture.h"

namespace nec::ui::win32 {
namespace {

using Table = std::array<std::uint8_t, kTablePositions>;

class DrawingSink final : public OutputSink {
  public:
    void AppendLine(std::string_view line) override { lines.emplace_back(line); }
    void Draw(const Drawing& drawing) override { drawings.push_back(drawing); }
    std::vector<std::string> lines;
    std::vector<Drawing> drawings;
};

// "" when the pictures agree, else how many pixels differ and the first few of them.
std::string Differences(const GdiPicture& gdi, const Canvas& canvas) {
    std::ostringstream out;
    int count = 0;
    for (int y = 0; y < kDiagramHeight; ++y) {
        for (int x = 0; x < kDiagramWidth; ++x) {
            const Color g = gdi.Pixel(x, y);
            const Color c = canvas.Pixel(x, y);
            if (g == c) {
                continue;
            }
            if (count < 5) {
                out << " (" << x << "," << y << "): gdi " << int{g.r} << "/" << int{g.g} << "/"
                    << int{g.b} << " raster " << int{c.r} << "/" << int{c.g} << "/" << int{c.b};
            }
            ++count;
        }
    }
    return count == 0 ? std::string() : std::to_string(count) + " pixels differ:" + out.str();
}

// What a report draws for these tables: the clear, then the bars.
Drawing FromTables(const Table& marks, const Table& spaces) {
    CaptureState s;
    s.MarkTable = marks;
    s.SpaceTable = spaces;
    Drawing drawing;
    ClearDiagram(drawing);
    DrawTables(s, drawing);
    return drawing;
}

bool AnyNonBlack(const Canvas& canvas) {
    for (int y = 0; y < kDiagramHeight; ++y) {
        for (int x = 0; x < kDiagramWidth; ++x) {
            if (canvas.Pixel(x, y) != clBlack) {
                return true;
            }
        }
    }
    return false;
}

// Leader, start space and the 32 bits of the frame, as the capture measures them.
void FeedFrame(CaptureState& s, const FrameBytesArray& bytes) {
    MarkEnded(s, 9);
    SpaceEnded(s, 4);
    for (const std::uint8_t byte : bytes) {
        for (int bit = 0; bit < 8; ++bit) {
            MarkEnded(s, 0);
            SpaceEnded(s, static_cast<std::uint8_t>((byte >> bit) & 1U));
        }
    }
}

TEST(GdiDiagram, TheWorkedFrameAsTheDecoderLeavesIt) {
    // Reported at the 32nd bit, and at the first bit of the next frame (the closing mark and
    // that bit then stand at position 1).
    struct Case {
        const char* label;
        int nextBit;  // -1: report straight after the 32nd bit
        int endX;
    };
    for (const Case& c : {Case{"at the 32nd bit", -1, 836}, Case{"at a following 0", 0, 764},
                          Case{"at a following 1", 1, 774}}) {
        SCOPED_TRACE(c.label);
        DrawingSink sink;
        NoSleeper pause;
        CaptureState s;
        s.CaptureForm = &sink;
        s.ReportPause = &pause;
        ResetDecoder(s);
        FeedFrame(s, {0x04, 0xFB, 0x08, 0xF7});
        if (c.nextBit < 0) {
            ReportFrame(s);
        } else {
            MarkEnded(s, 0);
            SpaceEnded(s, static_cast<std::uint8_t>(c.nextBit));
        }
        ASSERT_EQ(sink.drawings.size(), 1U);
        EXPECT_EQ(s.DiagramX, c.endX);

        GdiPicture gdi;
        Canvas canvas;
        sink.drawings.front().ReplayOn(gdi);
        sink.drawings.front().ReplayOn(canvas);
        EXPECT_EQ(Differences(gdi, canvas), "");
        EXPECT_NE(canvas.Pixel(c.endX - 1, 29), clBlack);
        EXPECT_EQ(canvas.Pixel(c.endX, 29), clBlack);
    }
}

TEST(GdiDiagram, TheWidestDrawingIsClippedAlike) {
    Table marks;
    Table spaces;
    marks.fill(9);
    spaces.fill(4);
    const Drawing drawing = FromTables(marks, spaces);
    GdiPicture gdi;
    Canvas canvas;
    drawing.ReplayOn(gdi);
    drawing.ReplayOn(canvas);
    EXPECT_EQ(Differences(gdi, canvas), "");
    EXPECT_EQ(gdi.Pixel(kDiagramWidth - 1, 29), clFuchsia) << "drawn up to the last column";
}

TEST(GdiDiagram, TheClipBoxIsThePicture) {
    const GdiPicture gdi;
    EXPECT_EQ(gdi.ClipBox(), (Rect{0, 0, kDiagramWidth, kDiagramHeight}));
}

// Every rule's value (and the values next to them) often, any other byte now and then.
std::uint8_t RandomLength(std::mt19937& rng) {
    static constexpr std::array<std::uint8_t, 11> kMeaningful{0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11};
    if (std::uniform_int_distribution<int>(0, 3)(rng) != 0) {
        return kMeaningful[std::uniform_int_distribution<std::size_t>(0,
                                                                      kMeaningful.size() - 1)(rng)];
    }
    return static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 255)(rng));
}

TEST(GdiDiagram, RandomTablesOnOnePictureAsTheWindowKeepsIt) {
    constexpr int kTables = 200;
    std::mt19937 rng(20240611);
    // One picture for all, as the window keeps one: each drawing starts with its own clear.
    GdiPicture gdi;
    Canvas canvas;
    int drawn = 0;
    for (int i = 0; i < kTables; ++i) {
        Table marks;
        Table spaces;
        for (std::size_t p = 0; p < kTablePositions; ++p) {
            marks[p] = RandomLength(rng);
            spaces[p] = RandomLength(rng);
        }
        const Drawing drawing = FromTables(marks, spaces);
        drawing.ReplayOn(gdi);
        drawing.ReplayOn(canvas);
        const std::string diff = Differences(gdi, canvas);
        ASSERT_EQ(diff, "") << "table " << i;
        drawn += AnyNonBlack(canvas) ? 1 : 0;
    }
    EXPECT_GT(drawn, kTables * 9 / 10) << "the tables drew bars, not just clears";
}

// Beyond what a report draws: rectangles and fills anywhere, partly or wholly off the
// picture, in the six colours, so clipping and the excluded right and bottom edges are
// compared everywhere. Figures at least 3 pixels each way, as every bar of a report is.
TEST(GdiDiagram, RandomRectanglesAndFillsAnywhere) {
    static constexpr std::array<Color, 6> kColours{clBlack,   clYellow, clAqua,
                                                   clFuchsia, clLime,   clRed};
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> colour(0, kColours.size() - 1);
    std::uniform_int_distribution<int> x(-40, kDiagramWidth + 40);
    std::uniform_int_distribution<int> y(-20, kDiagramHeight + 20);
    std::uniform_int_distribution<int> size(3, 120);
    GdiPicture gdi;
    Canvas canvas;
    for (int i = 0; i < 500; ++i) {
        Drawing drawing;
        for (int op = 0; op < 40; ++op) {
            drawing.SetPenColor(kColours[colour(rng)]);
            drawing.SetBrushColor(kColours[colour(rng)]);
            const int left = x(rng);
            const int top = y(rng);
            const Rect r{left, top, left + size(rng), top + size(rng) / 3 + 3};
            if (op % 3 == 0) {
                drawing.FillRect(r);
            } else {
                drawing.Rectangle(r);
            }
        }
        drawing.ReplayOn(gdi);
        drawing.ReplayOn(canvas);
        ASSERT_EQ(Differences(gdi, canvas), "") << "drawing " << i;
    }
}

}  // namespace
}  // namespace nec::ui::win32
