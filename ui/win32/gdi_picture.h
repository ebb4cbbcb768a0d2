// The picture of image S: an 865 x 49 bitmap in a memory device context, drawn with GDI's own
// pens, brushes, Rectangle and FillRect, so what the window shows is what Windows draws.
#pragma once

#include <windows.h>

#include <cstdint>

#include "decoder/drawing.h"

namespace nec::ui::win32 {

inline COLORREF ToColorRef(Color c) {
    return RGB(c.r, c.g, c.b);
}

class GdiPicture final : public Surface {
  public:
    // Black, with a black pen and brush selected.
    GdiPicture();
    ~GdiPicture();
    GdiPicture(const GdiPicture&) = delete;
    GdiPicture& operator=(const GdiPicture&) = delete;

    // Each colour change makes a new solid pen (1 pixel) or brush and lets the previous go.
    void SetPenColor(Color c) override;
    void SetBrushColor(Color c) override;
    void Rectangle(Rect r) override;
    void FillRect(Rect r) override;
    [[nodiscard]] Rect ClipBox() const override;

    // The memory device context holding the bitmap, for BitBlt onto a window.
    [[nodiscard]] HDC Dc() const { return dc_; }
    // Reads the bitmap itself, after GDI has finished what it queued.
    [[nodiscard]] Color Pixel(int x, int y) const;

  private:
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ initialBitmap_ = nullptr;
    HGDIOBJ initialPen_ = nullptr;
    HGDIOBJ initialBrush_ = nullptr;
    std::uint32_t* bits_ = nullptr;  // top-down rows of 0x00RRGGBB
    HPEN pen_ = nullptr;
    HBRUSH brush_ = nullptr;
};

}  // namespace nec::ui::win32
