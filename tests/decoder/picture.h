// Pictures for pixel checks: one letter per palette colour, so a region of a canvas reads as
// a few lines of text and a mismatch shows where it is.
#pragma once

#include <string>
#include <vector>

#include "decoder/canvas.h"
#include "decoder/drawing.h"

namespace nec::test {

// '.' black, 'Y' yellow, 'A' aqua, 'F' fuchsia, 'L' lime, 'R' red, '?' anything else.
inline char Letter(Color c) {
    if (c == clBlack) {
        return '.';
    }
    if (c == clYellow) {
        return 'Y';
    }
    if (c == clAqua) {
        return 'A';
    }
    if (c == clFuchsia) {
        return 'F';
    }
    if (c == clLime) {
        return 'L';
    }
    if (c == clRed) {
        return 'R';
    }
    return '?';
}

// Rows y0 .. y0+h-1, columns x0 .. x0+w-1 of the canvas, one string per row.
inline std::vector<std::string> Region(const Canvas& canvas, int x0, int y0, int w, int h) {
    std::vector<std::string> rows;
    for (int y = y0; y < y0 + h; ++y) {
        std::string row;
        for (int x = x0; x < x0 + w; ++x) {
            row += Letter(canvas.Pixel(x, y));
        }
        rows.push_back(row);
    }
    return rows;
}

// The whole picture as letters, row by row.
inline std::vector<std::string> Letters(const Canvas& canvas) {
    return Region(canvas, 0, 0, kDiagramWidth, kDiagramHeight);
}

}  // namespace nec::test
