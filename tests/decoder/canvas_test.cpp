#include "decoder/canvas.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/decoder/picture.h"

namespace nec::test {
namespace {

struct CanvasCase {
    const char* name;
    Color pen;
    Color brush;
    bool fill;  // FillRect instead of Rectangle
    Rect rect;
    int x0, y0;  // top-left corner of the region shown in `expected`
    std::vector<std::string> expected;
};

TEST(Canvas, RectangleAndFillRectSemantics) {
    const CanvasCase cases[] = {
        {"outline on the outermost pixels, right and bottom excluded",
         clRed,
         clLime,
         false,
         {2, 3, 7, 7},
         1,
         2,
         {
             ".......",
             ".RRRRR.",
             ".RLLLR.",
             ".RLLLR.",
             ".RRRRR.",
             ".......",
         }},
        {"two pixels wide is all outline",
         clYellow,
         clLime,
         false,
         {1, 1, 3, 4},
         0,
         0,
         {
             "....",
             ".YY.",
             ".YY.",
             ".YY.",
             "....",
         }},
        {"pen and brush of one colour make a solid block",
         clFuchsia,
         clFuchsia,
         false,
         {1, 1, 4, 3},
         0,
         0,
         {
             ".....",
             ".FFF.",
             ".FFF.",
             ".....",
         }},
        {"fill uses the brush only",
         clRed,
         clAqua,
         true,
         {1, 1, 4, 3},
         0,
         0,
         {
             ".....",
             ".AAA.",
             ".AAA.",
             ".....",
         }},
        {"clipped at negative coordinates: the left and top outline are off the picture",
         clRed,
         clLime,
         false,
         {-3, -2, 3, 2},
         0,
         0,
         {
             "LLR.",
             "RRR.",
             "....",
         }},
        {"clipped at the right and bottom edges",
         clRed,
         clLime,
         false,
         {862, 46, 870, 52},
         860,
         44,
         {
             ".....",
             ".....",
             "..RRR",
             "..RLL",
             "..RLL",
         }},
        {"fill clipped on every side",
         clRed,
         clLime,
         true,
         {-5, -5, 2, 1},
         0,
         0,
         {
             "LL.",
             "...",
         }},
    };
    for (const CanvasCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto canvas = std::make_unique<Canvas>();
        canvas->SetPenColor(c.pen);
        canvas->SetBrushColor(c.brush);
        if (c.fill) {
            canvas->FillRect(c.rect);
        } else {
            canvas->Rectangle(c.rect);
        }
        const int w = static_cast<int>(c.expected.front().size());
        const int h = static_cast<int>(c.expected.size());
        EXPECT_EQ(Region(*canvas, c.x0, c.y0, w, h), c.expected);

        // Nothing outside the figure changed.
        int coloured = 0;
        for (const std::string& row : Letters(*canvas)) {
            for (char p : row) {
                coloured += p != '.' ? 1 : 0;
            }
        }
        int expected_coloured = 0;
        for (const std::string& row : c.expected) {
            for (char p : row) {
                expected_coloured += p != '.' ? 1 : 0;
            }
        }
        EXPECT_EQ(coloured, expected_coloured);
    }
}

TEST(Canvas, FiguresWhollyOutsideOrEmptyDrawNothing) {
    const Rect rects[] = {
        {900, 0, 960, 30},     // right of the picture
        {2980, 23, 3010, 30},  // where the widest diagram ends
        {-50, -50, -10, -10},  // above and left
        {0, 60, 10, 70},       // below
        {0, -30, 10, 0},       // bottom edge excluded: ends just above row 0
        {865, 0, 900, 49},     // left edge on the first column past the picture
        {5, 5, 5, 20},         // no width
        {5, 5, 20, 5},         // no height
        {20, 20, 5, 5},        // inverted
    };
    for (const Rect& r : rects) {
        SCOPED_TRACE(testing::Message()
                     << r.left << "," << r.top << "," << r.right << "," << r.bottom);
        auto canvas = std::make_unique<Canvas>();
        canvas->SetPenColor(clRed);
        canvas->SetBrushColor(clLime);
        canvas->Rectangle(r);
        canvas->FillRect(r);
        EXPECT_EQ(Letters(*canvas), Letters(Canvas{}));
    }
}

TEST(Canvas, StartsBlackAndStoresPackedRgbRows) {
    auto canvas = std::make_unique<Canvas>();
    for (const std::string& row : Letters(*canvas)) {
        ASSERT_EQ(row, std::string(kDiagramWidth, '.'));
    }
    canvas->SetBrushColor(Color{1, 2, 3});
    canvas->FillRect({864, 48, 865, 49});
    canvas->FillRect({0, 1, 1, 2});
    const std::uint8_t* data = canvas->Data();
    const std::size_t last = (static_cast<std::size_t>(48) * kDiagramWidth + 864) * 3;
    EXPECT_EQ(data[last], 1);
    EXPECT_EQ(data[last + 1], 2);
    EXPECT_EQ(data[last + 2], 3);
    EXPECT_EQ(data[Canvas::kStride], 1);
    EXPECT_EQ(data[Canvas::kStride - 1], 0);
    EXPECT_EQ(canvas->Pixel(0, 1), (Color{1, 2, 3}));
}

}  // namespace
}  // namespace nec::test
