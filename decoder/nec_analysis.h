// NEC frames as an analyser reads them: periods in microseconds, the unit calibrated from the
// leader, every mark and space accepted within a tolerance of its nominal length. It stands
// beside the window's whole-millisecond decoder and shares none of its state: the window keeps
// showing what that one decodes, this one says what the remote really sent.
#pragma once

#include <cstdint>
#include <string_view>

#include "decoder/output.h"

namespace nec::analysis {

// rc-core's protocol names for an NEC frame: "nec", "necx", "nec32".
enum class Protocol : std::uint8_t { Nec, NecX, Nec32 };
[[nodiscard]] std::string_view ProtocolName(Protocol protocol);

// rc-core's rule (ir_nec_bytes_to_scancode): 16-bit nec (address << 8 | command) when both
// complements hold, 24-bit necx (address << 16 | ~address << 8 | command) when only the
// command's holds, 32-bit nec32 (~address << 24 | address << 16 | ~command << 8 | command)
// otherwise.
struct Scancode {
    Protocol protocol = Protocol::Nec;
    std::uint32_t value = 0;
    friend constexpr bool operator==(const Scancode&, const Scancode&) = default;
};
[[nodiscard]] Scancode ScancodeOf(const FrameBytesArray& bytes);

// The leader that opened a frame: NEC's 9 ms mark, or the 4.5 ms mark of the NECx family
// (Samsung and others).
enum class Leader : std::uint8_t { Nec, NecX };

// What a frame measured, in microseconds: the leader, the means of the 33 short marks (the 32
// bit marks and the trailer) and of the zero and one spaces, the trailer itself, and the unit
// the leader calibrated (nominal 562.5).
struct Timing {
    double leaderMark = 0;
    double leaderSpace = 0;
    double mark = 0;
    double zeroSpace = 0;
    double oneSpace = 0;
    double trailer = 0;
    double unit = 0;
};

struct Frame {
    FrameBytesArray bytes{};  // as received: address, ~address, command, ~command
    Scancode scancode;
    Leader leader = Leader::Nec;
    bool repeated = false;  // the same frame sent again instead of a repeat code (NEC2 style)
    std::uint64_t startMicros = 0;  // the leader's start, from the start of the input
    Timing timing;
};

// A repeat code (9 ms mark, 2.25 ms space, short mark) after a frame.
struct Repeat {
    FrameBytesArray bytes{};  // of the frame it repeats
    bool afterFrame = false;  // false: no frame seen before it, bytes are zero
    std::uint64_t startMicros = 0;
    double mark = 0;   // measured, microseconds
    double space = 0;
};

class Listener {
  public:
    virtual void OnFrame(const Frame& frame) = 0;
    virtual void OnRepeat(const Repeat& repeat) = 0;

  protected:
    ~Listener() = default;
};

// Fed one period at a time in the order they ended; reports each frame and repeat code as soon
// as its last mark has ended. Never reports a frame with a period outside its tolerance.
class Analyser {
  public:
    explicit Analyser(Listener& listener);

    void Mark(std::uint64_t micros);
    void Space(std::uint64_t micros);
    // The input has ended; nothing half-received is reported.
    void Finish();
};

}  // namespace nec::analysis
