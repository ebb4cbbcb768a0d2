#include "decoder/drawing.h"

namespace nec {

void Drawing::Push(DrawOpKind kind, Color c, Rect r) {
    // Capacity covers the largest drawing a report can make; anything beyond is a bug upstream,
    // and dropping it keeps the producer free of allocation and failure paths.
    if (count >= ops.size()) {
        return;
    }
    ops[count++] = DrawOp{kind,
                          c,
                          static_cast<std::int16_t>(r.left),
                          static_cast<std::int16_t>(r.top),
                          static_cast<std::int16_t>(r.right),
                          static_cast<std::int16_t>(r.bottom)};
}

void Drawing::SetPenColor(Color c) {
    Push(DrawOpKind::SetPen, c, Rect{});
}
void Drawing::SetBrushColor(Color c) {
    Push(DrawOpKind::SetBrush, c, Rect{});
}
void Drawing::Rectangle(Rect r) {
    Push(DrawOpKind::Rectangle, clBlack, r);
}
void Drawing::FillRect(Rect r) {
    Push(DrawOpKind::FillRect, clBlack, r);
}

void Drawing::ReplayOn(Surface& target) const {
    for (std::size_t i = 0; i < count; ++i) {
        const DrawOp& op = ops[i];
        const Rect r{op.left, op.top, op.right, op.bottom};
        switch (op.kind) {
            case DrawOpKind::SetPen:
                target.SetPenColor(op.color);
                break;
            case DrawOpKind::SetBrush:
                target.SetBrushColor(op.color);
                break;
            case DrawOpKind::Rectangle:
                target.Rectangle(r);
                break;
            case DrawOpKind::FillRect:
                target.FillRect(r);
                break;
        }
    }
}

}  // namespace nec
