// PNG export of the diagram picture, shared by replay and live capture.
#pragma once

#include <string>

#include "decoder/canvas.h"

namespace nec::tool {

// Writes the canvas as an 8-bit RGB PNG. Writes to a temporary file in the same folder and
// renames it into place, so no half-written PNG is ever left behind. On failure returns false
// and sets error to a message naming the path.
bool WritePng(const Canvas& canvas, const std::string& path, std::string& error);

// "DIR/frame-0001.png" for index 1.
std::string FramePngPath(const std::string& dir, unsigned index);

}  // namespace nec::tool
