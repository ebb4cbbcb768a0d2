// NEC frames as an analyser reads them: periods in microseconds, the unit calibrated from the
// leader, every mark and space accepted within a tolerance of its nominal length. It stands
// beside the window's whole-millisecond decoder and shares none of its state: the window keeps
// showing what that one decodes, this one says what the remote really sent.
#pragma once

#include <array>
#include <cstddef>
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

// The periods of one frame in the order they ended: leader mark, leader space, 32 times a bit's
// mark and space, the trailer.
inline constexpr std::size_t kFramePeriods = 67;

struct Frame {
    FrameBytesArray bytes{};  // as received: address, ~address, command, ~command
    Scancode scancode;
    Leader leader = Leader::Nec;
    bool repeated = false;  // the same frame sent again instead of a repeat code (NEC2 style)
    std::uint64_t startMicros = 0;  // the leader's start, from the start of the input
    Timing timing;
    std::array<std::uint32_t, kFramePeriods> periods{};  // microseconds, as measured
};

// A repeat code (9 ms mark, 2.25 ms space, short mark) after a frame.
struct Repeat {
    FrameBytesArray bytes{};  // of the frame it repeats
    bool afterFrame = false;  // false: no frame seen before it, bytes are zero
    std::uint64_t startMicros = 0;
    double mark = 0;  // measured, microseconds
    double space = 0;
    double trailer = 0;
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

  private:
    enum class Stage : std::uint8_t { Idle, LeaderSpace, BitMark, BitSpace, RepeatTrailer };
    // Each element's accepted range, in microseconds, from the unit the leader calibrated.
    struct Window {
        double low = 0;
        double high = 0;
        [[nodiscard]] bool Holds(double us) const { return us >= low && us <= high; }
    };

    void Restart(std::uint64_t markMicros, std::uint64_t start);
    void LeaderSpaceEnded(std::uint64_t micros);
    void BeginFrame(Leader leader, double unit, std::uint64_t space);
    void CompleteFrame(std::uint64_t trailer);
    void CompleteRepeat(std::uint64_t trailer);
    [[nodiscard]] bool FollowsChain(double unit) const;

    Listener& listener_;
    Stage stage_ = Stage::Idle;
    std::uint64_t now_ = 0;  // end of the last period, from the start of the input

    // The frame or repeat code being received.
    std::uint64_t leaderStart_ = 0;
    std::uint64_t leaderMark_ = 0;
    std::uint64_t repeatSpace_ = 0;
    Leader leader_ = Leader::Nec;
    double unit_ = 0;
    Window bitMark_;
    Window zeroSpace_;
    Window oneSpace_;
    int bits_ = 0;
    std::uint32_t word_ = 0;  // least significant bit first, as sent
    std::uint64_t markSum_ = 0;
    std::uint64_t zeroSum_ = 0;
    std::uint64_t oneSum_ = 0;
    int ones_ = 0;
    std::array<std::uint32_t, kFramePeriods> periods_{};

    // The last frame or repeat code reported, for repeat codes and repeated frames.
    bool haveLast_ = false;
    bool lastWasFrame_ = false;
    FrameBytesArray lastBytes_{};
    std::uint64_t lastEnd_ = 0;
};

}  // namespace nec::analysis
