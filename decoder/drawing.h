// A diagram drawing as data: the operations a report performs on the canvas of image S,
// recorded in order so another thread (or the PNG export) can replay them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace nec {

inline constexpr int kDiagramWidth = 865;
inline constexpr int kDiagramHeight = 49;

// Aggregates without member initialisers, so a drawing can be declared without zeroing
// hundreds of operations on the capture thread.
struct Color {
    std::uint8_t r, g, b;
    friend constexpr bool operator==(Color, Color) = default;
};

// The toolkit's standard palette names for the six colours the diagram uses.
inline constexpr Color clBlack{0, 0, 0};
inline constexpr Color clYellow{255, 255, 0};
inline constexpr Color clAqua{0, 255, 255};
inline constexpr Color clFuchsia{255, 0, 255};
inline constexpr Color clLime{0, 255, 0};
inline constexpr Color clRed{255, 0, 0};

// Right and bottom are excluded, as in GDI.
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    friend constexpr bool operator==(Rect, Rect) = default;
};

// What the report draws with: GDI-like pen and brush colours, Rectangle and FillRect.
class Surface {
  public:
    virtual void SetPenColor(Color c) = 0;
    virtual void SetBrushColor(Color c) = 0;
    // Outline with the pen on the outermost columns and rows, inside with the brush.
    virtual void Rectangle(Rect r) = 0;
    // Brush only.
    virtual void FillRect(Rect r) = 0;
    // Bounding box of the drawable area.
    [[nodiscard]] virtual Rect ClipBox() const = 0;

  protected:
    ~Surface() = default;
};

enum class DrawOpKind : std::uint8_t { SetPen, SetBrush, Rectangle, FillRect };

struct DrawOp {
    DrawOpKind kind;
    Color color;
    std::int16_t left, top, right, bottom;
    friend constexpr bool operator==(const DrawOp&, const DrawOp&) = default;
};

// The clear (2 operations) plus, at each of 33 positions, at most 5 for a mark and 3 for a
// space.
inline constexpr std::size_t kMaxDrawOps = 2 + 33 * 8;

// Records operations on the diagram surface; fixed capacity, never allocates.
// NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): ops is left uninitialised on purpose.
struct Drawing final : Surface {
    // Only the first `count` are meaningful; left uninitialised so a report need not zero it.
    std::array<DrawOp, kMaxDrawOps> ops;
    std::uint16_t count = 0;

    void SetPenColor(Color c) override;
    void SetBrushColor(Color c) override;
    void Rectangle(Rect r) override;
    void FillRect(Rect r) override;
    [[nodiscard]] Rect ClipBox() const override { return {0, 0, kDiagramWidth, kDiagramHeight}; }

    // Replays the recorded operations onto another surface.
    void ReplayOn(Surface& target) const;

  private:
    void Push(DrawOpKind kind, Color c, Rect r);
};

}  // namespace nec
