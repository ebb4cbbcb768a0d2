#include "decoder/canvas.h"

#include <algorithm>

namespace nec {

Canvas::Canvas() = default;

void Canvas::Fill(Rect r, Color c) {
    // Clip to the picture: drawing outside it is silently dropped.
    const int left = std::max(r.left, 0);
    const int top = std::max(r.top, 0);
    const int right = std::min(r.right, kWidth);
    const int bottom = std::min(r.bottom, kHeight);
    // A figure wholly off the picture would otherwise form a row pointer past the pixels.
    if (left >= right || top >= bottom) {
        return;
    }
    for (int y = top; y < bottom; ++y) {
        std::uint8_t* p = pixels_.data() + static_cast<std::size_t>(y) * kStride +
                          static_cast<std::size_t>(left) * 3;
        for (int x = left; x < right; ++x) {
            *p++ = c.r;
            *p++ = c.g;
            *p++ = c.b;
        }
    }
}

void Canvas::Rectangle(Rect r) {
    if (r.right <= r.left || r.bottom <= r.top) {
        return;
    }
    // Outline on the outermost columns and rows, inside filled with the brush.
    Fill(r, pen_);
    Fill({r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, brush_);
}

void Canvas::FillRect(Rect r) {
    Fill(r, brush_);
}

Color Canvas::Pixel(int x, int y) const {
    const std::uint8_t* p =
        pixels_.data() + static_cast<std::size_t>(y) * kStride + static_cast<std::size_t>(x) * 3;
    return {p[0], p[1], p[2]};
}

}  // namespace nec
