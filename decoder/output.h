// Seams between the decoder/report and whoever shows their output. The decoder and the
// frame report only produce; a sink decides where lines and drawings go (a queue to the
// window's thread, standard output, a test's vector). Sinks are called on the decoding
// thread and must not block or allocate there when that thread is the capture thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace nec {

struct Drawing;

using FrameBytesArray = std::array<std::uint8_t, 4>;

class OutputSink {
  public:
    // One whole log line, UTF-8, without a line terminator.
    virtual void AppendLine(std::string_view line) = 0;
    // A complete diagram drawing: the clear and every rectangle, in order.
    virtual void Draw(const Drawing& drawing) = 0;
    // Observation only: the 32nd bit of a frame has just been shifted in. The window
    // ignores it; the replay tool's --frames listing uses it.
    virtual void FrameCompleted(const FrameBytesArray& /*bytes*/) {}
    // Whether anybody looks at the diagram. Drawing it is most of a report's cost, so when
    // nobody does, the report leaves it out and calls no Draw; the decoder's state ends the
    // same. The window always shows it.
    [[nodiscard]] virtual bool ShowsDiagram() const { return true; }
    // Observation only: a frame report has just logged its frame line, drawn or not.
    virtual void FrameReported() {}

  protected:
    ~OutputSink() = default;
};

// The frame report's pause goes through this, so replay and tests need not sleep.
class Sleeper {
  public:
    virtual void SleepMs(unsigned ms) = 0;

  protected:
    ~Sleeper() = default;
};

// Sleeps for real; what the tool uses on the capture thread.
class SystemSleeper final : public Sleeper {
  public:
    void SleepMs(unsigned ms) override;
};

// Ignores pauses; what replay and unit tests use.
class NoSleeper final : public Sleeper {
  public:
    void SleepMs(unsigned /*ms*/) override {}
};

}  // namespace nec
