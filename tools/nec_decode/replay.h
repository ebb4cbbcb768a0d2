// nec-decode's default mode: a mode2 recording played through the decoder, as fast as it
// can be read.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "decoder/nec_decoder.h"
#include "decoder/output.h"
#include "decoder/raster.h"
#include "tools/nec_decode/mode2.h"

namespace nec::tool {

struct ReplayOptions {
    std::string pngDir;   // empty: no PNG export
    bool frames = false;  // also list every frame as its 32nd bit arrives
};

// "frame 04 FB 08 F7 nec A=04 C=08": the four bytes as received and what they make: plain
// NEC when both complements hold, extended NEC (16-bit address, byte 1 high) when only the
// command's holds, "invalid" otherwise.
[[nodiscard]] std::string FormatFrameListing(const FrameBytesArray& bytes);

// What a decoding run produces, outside the window: log lines and frame listings as text, each
// diagram drawn onto one persistent canvas and, when asked, saved as the next numbered PNG.
class ToolSink final : public OutputSink {
  public:
    // Receives one line without its terminator; returns false when it could not be written.
    using WriteLine = std::function<bool(std::string_view)>;

    ToolSink(WriteLine write, ReplayOptions options);

    void AppendLine(std::string_view line) override;
    void Draw(const Drawing& drawing) override;
    void FrameCompleted(const FrameBytesArray& bytes) override;

    // The first failure (an output line or a PNG that could not be written); empty if none.
    // Output stops at the first failure.
    [[nodiscard]] const std::string& Error() const { return error_; }
    // The picture as the window would show it; kept up to date only while exporting PNGs.
    [[nodiscard]] const Canvas& Picture() const { return canvas_; }
    [[nodiscard]] unsigned PngCount() const { return pngCount_; }

  private:
    void Emit(std::string_view line);

    WriteLine write_;
    ReplayOptions options_;
    Canvas canvas_;
    unsigned pngCount_ = 0;
    std::string error_;
};

// Hands one period to the decoder as the capture would: a pulse ends a mark, a space or
// timeout ends a space, each with its length in whole milliseconds, low eight bits.
void FeedPeriod(CaptureState& state, const Period& period);

// Plays a mode2 stream through a fresh decoder into the sink. Reports need no pause here, and
// periods are fed exactly as recorded. Returns an empty string on success, else
// "NAME:LINE: what went wrong" for the line where it happened.
[[nodiscard]] std::string ReplayStream(std::FILE* in, std::string_view name, ToolSink& sink);

// The whole replay mode: reads FILE (standard input for "" or "-"), writes to standard output,
// reports errors on standard error. Returns the process exit status, 0 or 2.
int RunReplay(const std::string& file, const ReplayOptions& options);

}  // namespace nec::tool
