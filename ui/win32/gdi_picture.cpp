#include "ui/win32/gdi_picture.h"

#include <new>

namespace nec::ui::win32 {

GdiPicture::GdiPicture() {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = kDiagramWidth;
    info.bmiHeader.biHeight = -kDiagramHeight;  // top-down, like the picture's coordinates
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (dc_ == nullptr || bitmap_ == nullptr) {
        if (bitmap_ != nullptr) {
            DeleteObject(bitmap_);
        }
        if (dc_ != nullptr) {
            DeleteDC(dc_);
        }
        throw std::bad_alloc();
    }
    bits_ = static_cast<std::uint32_t*>(bits);  // a new DIB section is zero: black
    initialBitmap_ = SelectObject(dc_, bitmap_);
    pen_ = CreatePen(PS_SOLID, 1, ToColorRef(clBlack));
    brush_ = CreateSolidBrush(ToColorRef(clBlack));
    initialPen_ = SelectObject(dc_, pen_);
    initialBrush_ = SelectObject(dc_, brush_);
}

GdiPicture::~GdiPicture() {
    SelectObject(dc_, initialPen_);
    SelectObject(dc_, initialBrush_);
    SelectObject(dc_, initialBitmap_);
    DeleteObject(pen_);
    DeleteObject(brush_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
}

void GdiPicture::SetPenColor(Color c) {
    HPEN pen = CreatePen(PS_SOLID, 1, ToColorRef(c));
    if (pen == nullptr) {
        return;
    }
    SelectObject(dc_, pen);
    DeleteObject(pen_);
    pen_ = pen;
}

void GdiPicture::SetBrushColor(Color c) {
    HBRUSH brush = CreateSolidBrush(ToColorRef(c));
    if (brush == nullptr) {
        return;
    }
    SelectObject(dc_, brush);
    DeleteObject(brush_);
    brush_ = brush;
}

void GdiPicture::Rectangle(Rect r) {
    ::Rectangle(dc_, r.left, r.top, r.right, r.bottom);
}

void GdiPicture::FillRect(Rect r) {
    const RECT rect{r.left, r.top, r.right, r.bottom};
    ::FillRect(dc_, &rect, brush_);
}

Rect GdiPicture::ClipBox() const {
    RECT box{};
    GetClipBox(dc_, &box);
    return {box.left, box.top, box.right, box.bottom};
}

Color GdiPicture::Pixel(int x, int y) const {
    GdiFlush();
    const std::uint32_t p = bits_[static_cast<std::size_t>(y) * kDiagramWidth + x];
    return {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
            static_cast<std::uint8_t>(p)};
}

}  // namespace nec::ui::win32
