// nec-decode's default mode: a recording played through the decoder as fast as it can be
// read, each result shown as soon as the line that completes it has arrived.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "decoder/canvas.h"
#include "decoder/nec_decoder.h"
#include "decoder/output.h"
#include "tools/nec_decode/period_observer.h"
#include "tools/nec_decode/recording.h"

namespace nec::tool {

class AnalysisTap;

struct ReplayOptions {
    std::string pngDir;   // empty: no PNG export
    bool frames = false;  // also list every frame as its 32nd bit arrives
    bool json = false;    // the analysis decoder's JSON objects instead of the log's lines
    PeriodObserver* observer = nullptr;  // also sees every period read
};

// "frame 04 FB 08 F7 nec A=04 C=08": the four bytes as received and what they make: plain
// NEC when both complements hold, extended NEC (16-bit address, byte 1 high) when only the
// command's holds, "invalid" otherwise.
[[nodiscard]] std::string FormatFrameListing(const FrameBytesArray& bytes);

// What a decoding run produces, outside the window: log lines and frame listings as text, each
// diagram drawn onto one persistent canvas and, when asked, saved as the next numbered PNG.
class ToolSink final : public OutputSink {
  public:
    // Receives one line without its terminator; returns false when it could not be written
    // (errno then says why).
    using WriteLine = std::function<bool(std::string_view)>;
    // Pushes what was written out to its reader; false (errno set) when it could not.
    using FlushOutput = std::function<bool()>;

    ToolSink(WriteLine write, ReplayOptions options, FlushOutput flush = {});

    void AppendLine(std::string_view line) override;
    void Draw(const Drawing& drawing) override;
    void FrameCompleted(const FrameBytesArray& bytes) override;
    // Only a PNG export shows the diagram here.
    [[nodiscard]] bool ShowsDiagram() const override { return !options_.pngDir.empty(); }
    void FrameReported() override { ++reported_; }

    // Flushes the output (a no-op without a flush function); false after any failure.
    bool Flush();

    // The analysis decoder beside the window's, told of every line and frame; with --json its
    // objects replace the plain lines. It writes its own lines through Write.
    void SetTap(AnalysisTap* tap) { tap_ = tap; }
    [[nodiscard]] AnalysisTap* Tap() const { return tap_; }
    void Write(std::string_view line) { Emit(line); }

    // The first failure (an output line or a PNG that could not be written); empty if none.
    // Output stops at the first failure.
    [[nodiscard]] const std::string& Error() const { return error_; }
    // Frames whose 32nd bit arrived but which the log never reported: a single press (the
    // report waits for the next data bit), an extended address or a failed check.
    [[nodiscard]] std::uint64_t UnreportedFrames() const { return completed_ - reported_; }
    // The picture as the window would show it; drawn only while exporting PNGs.
    [[nodiscard]] const Canvas& Picture() const { return canvas_; }
    [[nodiscard]] unsigned PngCount() const { return pngCount_; }

  private:
    void Emit(std::string_view line);
    void OutputFailed();

    WriteLine write_;
    FlushOutput flush_;
    ReplayOptions options_;
    std::uint64_t completed_ = 0;
    std::uint64_t reported_ = 0;
    Canvas canvas_;
    unsigned pngCount_ = 0;
    AnalysisTap* tap_ = nullptr;
    std::string error_;
};

// Hands one period to the decoder as the capture would: a pulse ends a mark, a space or
// timeout ends a space, each with its length in whole milliseconds, low eight bits.
void FeedPeriod(CaptureState& state, const Period& period);

// Plays a recording through a fresh decoder into the sink, its format decided from the content
// unless given. Reports need no pause here, and periods are fed exactly as recorded; the sink
// is flushed whenever the reading is about to wait for input. Returns an empty string on
// success, else "NAME:LINE: what went wrong" for the line where it happened.
[[nodiscard]] std::string ReplayStream(ByteSource& in, std::string_view name, ToolSink& sink,
                                       std::optional<RecordingFormat> format = std::nullopt,
                                       PeriodObserver* observer = nullptr);
// The same from a stdio stream, read through its descriptor (nothing may be buffered in it).
[[nodiscard]] std::string ReplayStream(std::FILE* in, std::string_view name, ToolSink& sink);

// "2 frames completed that the log never reported (...); --frames lists every frame".
[[nodiscard]] std::string UnreportedFramesNote(std::uint64_t count);

// The whole replay mode: reads FILE (standard input for "" or "-"), writes to standard output,
// reports errors on standard error. Returns the process exit status, 0 or 2.
int RunReplay(const std::string& file, const ReplayOptions& options,
              std::optional<RecordingFormat> format = std::nullopt);

}  // namespace nec::tool
