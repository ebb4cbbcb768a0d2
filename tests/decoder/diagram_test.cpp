// The timing diagram, pixel by pixel. The expected pictures are painted here from what each
// bar looks like (which columns and rows take which colour), not from rectangles, so a wrong
// rectangle in the report or in the raster shows up as wrong pixels.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "decoder/canvas.h"
#include "decoder/drawing.h"
#include "decoder/frame_report.h"
#include "decoder/nec_decoder.h"
#include "tests/decoder/picture.h"
#include "tests/support/recording_output.h"

namespace nec::test {
namespace {

using Table = std::array<std::uint8_t, kTablePositions>;

constexpr int kW = kDiagramWidth;
constexpr int kH = kDiagramHeight;

// ---------------------------------------------------------------------------------------------
// Expected pictures.

class ExpectedPicture {
  public:
    ExpectedPicture() : rows_(kH, std::string(kW, '.')) {}

    // Columns x0..x1 and rows y0..y1, both inclusive; whatever lies off the picture is lost.
    void Paint(int x0, int x1, int y0, int y1, char colour) {
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                if (x >= 0 && x < kW && y >= 0 && y < kH) {
                    rows_[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = colour;
                }
            }
        }
    }

    [[nodiscard]] const std::vector<std::string>& Rows() const { return rows_; }

  private:
    std::vector<std::string> rows_;
};

struct ExpectedDiagram {
    ExpectedPicture picture;
    int end_x = 10;
};

// A short mark: its two side columns reach from row 5 to row 29, joined by row 5 on top,
// open at the bottom, black inside. A long mark: a solid fuchsia block of 60 columns from
// row 5 to row 29. A space: a solid block on rows 23 to 29, 10 lime, 20 red or 30 fuchsia
// columns wide. Anything else draws nothing and takes no room.
ExpectedDiagram Expect(const Table& marks, const Table& spaces) {
    ExpectedDiagram d;
    int& x = d.end_x;
    for (int p = 1; p <= 33; ++p) {
        const int mark = marks.at(static_cast<std::size_t>(p - 1));
        const int space = spaces.at(static_cast<std::size_t>(p - 1));
        if (mark == 0) {
            const char outline = p <= 16 ? 'Y' : 'A';
            d.picture.Paint(x, x, 5, 29, outline);
            d.picture.Paint(x + 7, x + 7, 5, 29, outline);
            d.picture.Paint(x, x + 7, 5, 5, outline);
            x += 8;
        } else if (mark == 8 || mark == 9) {
            d.picture.Paint(x, x + 59, 5, 29, 'F');
            x += 60;
        }
        if (space == 0) {
            d.picture.Paint(x, x + 9, 23, 29, 'L');
            x += 10;
        } else if (space == 1) {
            d.picture.Paint(x, x + 19, 23, 29, 'R');
            x += 20;
        } else if (space == 4) {
            d.picture.Paint(x, x + 29, 23, 29, 'F');
            x += 30;
        }
    }
    return d;
}

// First few differing pixels, or empty when the pictures agree.
std::string Differences(const std::vector<std::string>& actual,
                        const std::vector<std::string>& expected) {
    std::ostringstream out;
    int shown = 0;
    int total = 0;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const char a = actual.at(static_cast<std::size_t>(y)).at(static_cast<std::size_t>(x));
            const char e = expected.at(static_cast<std::size_t>(y)).at(static_cast<std::size_t>(x));
            if (a != e) {
                if (shown++ < 8) {
                    out << "(" << x << "," << y << ") is " << a << ", expected " << e << "; ";
                }
                ++total;
            }
        }
    }
    if (total > 0) {
        out << total << " pixels differ";
    }
    return out.str();
}

// Rows 0-4, rows 30-48 and columns 0-9 are never drawn on.
void ExpectUntouchedMargins(const std::vector<std::string>& rows) {
    for (int y = 0; y < kH; ++y) {
        const std::string& row = rows.at(static_cast<std::size_t>(y));
        if (y < 5 || y >= 30) {
            EXPECT_EQ(row, std::string(kW, '.')) << "row " << y;
        } else {
            EXPECT_EQ(row.substr(0, 10), std::string(10, '.')) << "row " << y;
        }
    }
}

// Columns from x on, in every row, are black.
void ExpectBlackFrom(const std::vector<std::string>& rows, int x) {
    for (int y = 0; y < kH; ++y) {
        EXPECT_EQ(rows.at(static_cast<std::size_t>(y)).substr(static_cast<std::size_t>(x)),
                  std::string(static_cast<std::size_t>(kW - x), '.'))
            << "row " << y;
    }
}

// ---------------------------------------------------------------------------------------------
// Running the report.

struct Rendered {
    std::vector<std::string> rows;
    int diagram_x = 0;
    Drawing drawing;
};

Rendered Render(const Drawing& drawing) {
    auto canvas = std::make_unique<Canvas>();
    // Something already on the picture: the report's clear must wipe it.
    canvas->SetBrushColor(clRed);
    canvas->FillRect(canvas->ClipBox());
    drawing.ReplayOn(*canvas);
    return {Letters(*canvas), 0, drawing};
}

// Reports a valid frame over the given tables and rasterises what it hands over.
Rendered ReportTables(const Table& marks, const Table& spaces,
                      const FrameBytesArray& bytes = NecBytes(0x04, 0x08)) {
    DecoderFixture f;
    CaptureState& s = f.state;
    s.MarkTable = marks;
    s.SpaceTable = spaces;
    s.BitCount = kFrameBits;
    s.FrameBytes = bytes;
    ReportFrame(s);
    EXPECT_EQ(f.sink.drawings.size(), 1U);
    if (f.sink.drawings.empty()) {
        return {};
    }
    Rendered r = Render(f.sink.drawings.front());
    r.diagram_x = s.DiagramX;
    return r;
}

Table Filled(std::uint8_t v) {
    Table t{};
    t.fill(v);
    return t;
}

TEST(Diagram, AllZeroTables) {
    const Rendered r = ReportTables(Filled(0), Filled(0));
    EXPECT_EQ(r.diagram_x, 604);
    const ExpectedDiagram e = Expect(Filled(0), Filled(0));
    ASSERT_EQ(e.end_x, 604);
    EXPECT_EQ(Differences(r.rows, e.picture.Rows()), "");
    ExpectUntouchedMargins(r.rows);
    ExpectBlackFrom(r.rows, 604);

    // Position 1 up close: the yellow pulse open at the bottom, then the lime bar.
    const auto at = [&](int x, int y) {
        return r.rows.at(static_cast<std::size_t>(y)).at(static_cast<std::size_t>(x));
    };
    std::string bottom_row;
    for (int x = 9; x <= 29; ++x) {
        bottom_row += at(x, 29);
    }
    EXPECT_EQ(bottom_row, ".Y......YLLLLLLLLLLY.");
    std::string top_row;
    for (int x = 9; x <= 29; ++x) {
        top_row += at(x, 5);
    }
    EXPECT_EQ(top_row, ".YYYYYYYY..........YY");
    // Outline colour changes between positions 16 and 17 (each position is 18 wide).
    EXPECT_EQ(at(10 + 15 * 18, 5), 'Y');
    EXPECT_EQ(at(10 + 16 * 18, 5), 'A');
    EXPECT_EQ(at(10 + 32 * 18 + 7, 29), 'A');
    EXPECT_EQ(at(603, 29), 'L');
}

TEST(Diagram, LeaderStartAndThirtyTwoBitsOfAValidFrame) {
    DecoderFixture f;
    CaptureState& s = f.state;
    ResetDecoder(s);
    SpaceEnded(s, 37);
    Feed(s, EncodeFrame({0x04, 0xFB, 0x08, 0xF7}));
    ReportFrame(s);
    ASSERT_EQ(f.sink.drawings.size(), 1U);
    const Rendered r = Render(f.sink.drawings.front());

    EXPECT_EQ(s.DiagramX, 836);
    const ExpectedDiagram e = Expect(s.MarkTable, s.SpaceTable);
    ASSERT_EQ(e.end_x, 836);
    EXPECT_EQ(Differences(r.rows, e.picture.Rows()), "");
    ExpectUntouchedMargins(r.rows);
    ExpectBlackFrom(r.rows, 836);
    // The leader block, the start bar and the last (red: F7 ends in a one) bit.
    EXPECT_EQ(r.rows[5].substr(10, 60), std::string(60, 'F'));
    EXPECT_EQ(r.rows[29].substr(70, 30), std::string(30, 'F'));
    EXPECT_EQ(r.rows[23].substr(816, 20), std::string(20, 'R'));
}

TEST(Diagram, ReportAtTheFirstBitAfterAFrame) {
    struct Case {
        std::uint8_t bit;
        int end_x;
    };
    for (const Case& c : {Case{0, 764}, Case{1, 774}}) {
        SCOPED_TRACE("bit " + std::to_string(c.bit));
        DecoderFixture f;
        CaptureState& s = f.state;
        ResetDecoder(s);
        Feed(s, EncodeFrame({0x04, 0xFB, 0x08, 0xF7}));
        MarkEnded(s, 0);
        SpaceEnded(s, c.bit);
        ASSERT_EQ(f.sink.drawings.size(), 1U);
        const Rendered r = Render(f.sink.drawings.front());

        EXPECT_EQ(s.DiagramX, c.end_x);
        const ExpectedDiagram e = Expect(s.MarkTable, s.SpaceTable);
        ASSERT_EQ(e.end_x, c.end_x);
        EXPECT_EQ(Differences(r.rows, e.picture.Rows()), "");
        ExpectUntouchedMargins(r.rows);
        ExpectBlackFrom(r.rows, c.end_x);
        // Position 1 holds the closing mark and the new bit.
        EXPECT_EQ(r.rows[29].substr(9, 10), ".Y......Y" + std::string(1, c.bit ? 'R' : 'L'));
        EXPECT_NE(r.rows[29][static_cast<std::size_t>(c.end_x - 1)], '.');
    }
}

TEST(Diagram, WidestDrawingIsClippedAtTheRightEdge) {
    auto marks = Filled(9);
    auto spaces = Filled(4);
    const Rendered r = ReportTables(marks, spaces);
    EXPECT_EQ(r.diagram_x, 2980);
    const ExpectedDiagram e = Expect(marks, spaces);
    ASSERT_EQ(e.end_x, 2980);
    EXPECT_EQ(Differences(r.rows, e.picture.Rows()), "");
    ExpectUntouchedMargins(r.rows);
    // The drawing itself reaches past the picture; only the raster clips.
    const DrawOp& last = r.drawing.ops.at(r.drawing.count - 1U);
    EXPECT_EQ(last.kind, DrawOpKind::Rectangle);
    EXPECT_EQ(last.right, 2980);
}

TEST(Diagram, LengthsWithoutARuleDrawNothingAndTakeNoRoom) {
    for (int v : {1, 2, 3, 4, 5, 6, 7, 10, 11, 37, 128, 255}) {
        SCOPED_TRACE("mark " + std::to_string(v));
        const Rendered r = ReportTables(Filled(static_cast<std::uint8_t>(v)), Filled(3));
        EXPECT_EQ(r.diagram_x, 10);
        EXPECT_EQ(r.drawing.count, 2U);  // the clear alone
        ExpectBlackFrom(r.rows, 0);
    }
    for (int v : {2, 3, 5, 6, 7, 8, 9, 10, 39, 96, 255}) {
        SCOPED_TRACE("space " + std::to_string(v));
        const Rendered r = ReportTables(Filled(7), Filled(static_cast<std::uint8_t>(v)));
        EXPECT_EQ(r.diagram_x, 10);
        EXPECT_EQ(r.drawing.count, 2U);
        ExpectBlackFrom(r.rows, 0);
    }
    // Between drawn bars, such a length leaves no gap.
    Table marks = Filled(10);
    Table spaces = Filled(5);
    marks[0] = 0;
    spaces[1] = 1;
    marks[3] = 8;
    spaces[3] = 0;
    const Rendered r = ReportTables(marks, spaces);
    EXPECT_EQ(r.diagram_x, 10 + 8 + 20 + 60 + 10);
    EXPECT_EQ(Differences(r.rows, Expect(marks, spaces).picture.Rows()), "");
}

TEST(Diagram, RandomTablesMatchTheExpectedPicture) {
    constexpr std::array<std::uint8_t, 12> kLengths{0, 0, 0, 1, 1, 2, 3, 4, 7, 8, 9, 10};
    std::mt19937 rng(8675309);
    std::uniform_int_distribution<std::size_t> pick(0, kLengths.size() - 1);
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Table marks{};
        Table spaces{};
        for (std::size_t i = 0; i < kTablePositions; ++i) {
            marks.at(i) = kLengths.at(pick(rng));
            spaces.at(i) = kLengths.at(pick(rng));
        }
        const Rendered r = ReportTables(marks, spaces);
        const ExpectedDiagram e = Expect(marks, spaces);
        ASSERT_EQ(r.diagram_x, e.end_x);
        ASSERT_EQ(Differences(r.rows, e.picture.Rows()), "");
        ExpectUntouchedMargins(r.rows);
    }
}

// ---------------------------------------------------------------------------------------------
// The drawing as a list of operations.

std::string Hex(Color c) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t v : {c.r, c.g, c.b}) {
        out += kDigits[v >> 4];
        out += kDigits[v & 0xF];
    }
    return out;
}

std::vector<std::string> Describe(const Drawing& d) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < d.count; ++i) {
        const DrawOp& op = d.ops.at(i);
        const std::string box = std::to_string(op.left) + "," + std::to_string(op.top) + "," +
                                std::to_string(op.right) + "," + std::to_string(op.bottom);
        switch (op.kind) {
            case DrawOpKind::SetPen:
                out.push_back("pen " + Hex(op.color));
                break;
            case DrawOpKind::SetBrush:
                out.push_back("brush " + Hex(op.color));
                break;
            case DrawOpKind::Rectangle:
                out.push_back("rectangle " + box);
                break;
            case DrawOpKind::FillRect:
                out.push_back("fill " + box);
                break;
        }
    }
    return out;
}

TEST(Diagram, OperationOrder) {
    Table marks = Filled(7);
    Table spaces = Filled(3);
    marks[15] = 0;  // position 16: last yellow outline
    spaces[15] = 1;
    marks[16] = 0;  // position 17: first aqua outline
    spaces[16] = 0;
    marks[19] = 9;
    spaces[19] = 4;

    const Rendered r = ReportTables(marks, spaces, NecBytes(0x00, 0x45));

    const std::vector<std::string> expected{
        "brush 000000",
        "fill 0,0,865,49",
        // position 16, mark 0 and space 1
        "brush 000000",
        "pen FFFF00",
        "rectangle 10,5,18,30",
        "pen 000000",
        "rectangle 11,20,17,30",
        "brush FF0000",
        "pen FF0000",
        "rectangle 18,23,38,30",
        // position 17, mark 0 and space 0
        "brush 000000",
        "pen 00FFFF",
        "rectangle 38,5,46,30",
        "pen 000000",
        "rectangle 39,20,45,30",
        "brush 00FF00",
        "pen 00FF00",
        "rectangle 46,23,56,30",
        // position 20, mark 9 and space 4
        "brush FF00FF",
        "pen FF00FF",
        "rectangle 56,5,116,30",
        "brush FF00FF",
        "pen FF00FF",
        "rectangle 116,23,146,30",
    };
    EXPECT_EQ(Describe(r.drawing), expected);
    EXPECT_EQ(r.diagram_x, 146);
}

TEST(Diagram, ClearPaintsEverythingBlackAndLeavesThePen) {
    Drawing d;
    ClearDiagram(d);
    EXPECT_EQ(Describe(d), (std::vector<std::string>{"brush 000000", "fill 0,0,865,49"}));

    auto canvas = std::make_unique<Canvas>();
    canvas->SetPenColor(clAqua);
    canvas->SetBrushColor(clLime);
    canvas->FillRect(canvas->ClipBox());
    ClearDiagram(*canvas);
    ExpectBlackFrom(Letters(*canvas), 0);

    canvas->SetBrushColor(clLime);
    canvas->Rectangle({0, 0, 3, 3});
    EXPECT_EQ(Region(*canvas, 0, 0, 3, 3), (std::vector<std::string>{"AAA", "ALA", "AAA"}));
}

}  // namespace
}  // namespace nec::test
