// The 865 x 49 RGB picture of the diagram, drawn with GDI semantics. The window shows this
// very picture and the PNG export writes it, so both agree to the pixel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "decoder/drawing.h"

namespace nec {

class Canvas final : public Surface {
  public:
    static constexpr int kWidth = kDiagramWidth;
    static constexpr int kHeight = kDiagramHeight;
    static constexpr std::size_t kStride = static_cast<std::size_t>(kWidth) * 3;

    Canvas();  // black, pen and brush black

    void SetPenColor(Color c) override { pen_ = c; }
    void SetBrushColor(Color c) override { brush_ = c; }
    void Rectangle(Rect r) override;
    void FillRect(Rect r) override;
    [[nodiscard]] Rect ClipBox() const override { return {0, 0, kWidth, kHeight}; }

    [[nodiscard]] Color Pixel(int x, int y) const;
    // Packed RGB rows, top to bottom, kStride bytes each.
    [[nodiscard]] const std::uint8_t* Data() const { return pixels_.data(); }

  private:
    void Fill(Rect r, Color c);

    std::array<std::uint8_t, kStride * kHeight> pixels_{};
    Color pen_ = clBlack;
    Color brush_ = clBlack;
};

}  // namespace nec
