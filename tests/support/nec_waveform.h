// The one NEC encoder of the tests and benchmarks: key presses as the marks and spaces a
// receiver's output shows, with the timing as a parameter.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "decoder/output.h"

namespace nec::test {

// Microseconds of each element. The decoder sees whole milliseconds, truncated.
struct NecTiming {
    double leaderMark = 9000.0;
    double startSpace = 4500.0;
    double bitMark = 562.5;  // the burst of every data bit, and the final burst
    double zeroSpace = 562.5;
    double oneSpace = 1687.5;
    double repeatSpace = 2250.0;
    // Each element drawn from [d - jitter, d + jitter], the same way for the same seed. Idle
    // gaps given to Mark or Space are taken as they are.
    double jitter = 0.0;
    std::uint32_t seed = 1;

    // The standard's 562.5 us unit.
    static NecTiming Nominal() { return {}; }
    // A remote that runs about 11% fast on a 500 us unit, as IrpTransmogrifier's NEC2 sample
    // does: 8 ms leader, 4 ms start space.
    static NecTiming Nec2Short() { return {8000.0, 4000.0, 500.0, 500.0, 1500.0, 2000.0}; }
    // Every element in the middle of its whole millisecond, so a wake-up up to half a
    // millisecond late or early still reads the same length: for tests in real time.
    static NecTiming Centred() { return {9500.0, 4500.0, 500.0, 500.0, 1500.0, 2500.0}; }
    // Nominal, each element moved at random by up to 240 us: still inside every one of the
    // decoder's whole-millisecond windows.
    static NecTiming Jittered(std::uint32_t seed) {
        NecTiming t;
        t.jitter = 240.0;
        t.seed = seed;
        return t;
    }
};

// One mark or space and how long it lasted.
struct TimedPeriod {
    bool mark;
    double us;
    friend bool operator==(const TimedPeriod&, const TimedPeriod&) = default;
};

// address, ~address, command, ~command.
FrameBytesArray NecBytes(std::uint8_t address, std::uint8_t command);

// The four bytes as eight lower-case hex digits in the order sent: "04fb08f7".
std::string HexBytes(const FrameBytesArray& bytes);

// What the capture makes of a period: whole milliseconds, truncated, low eight bits.
std::uint8_t LengthMs(double us);

class NecEncoder {
  public:
    explicit NecEncoder(NecTiming timing = NecTiming::Nominal());

    // Leader, start space, 32 bits least significant first, final burst. Raw bytes, so invalid
    // and extended frames can be made too.
    NecEncoder& Frame(const FrameBytesArray& bytes);
    NecEncoder& Nec(std::uint8_t address, std::uint8_t command) {
        return Frame(NecBytes(address, command));
    }
    // Leader burst, repeat space, final burst.
    NecEncoder& Repeat();
    NecEncoder& Mark(double us) { return Add(true, us); }
    NecEncoder& Space(double us) { return Add(false, us); }

    [[nodiscard]] const std::vector<TimedPeriod>& Periods() const { return periods_; }
    // The periods so far; the list starts again empty, the jitter's sequence carries on.
    std::vector<TimedPeriod> Take();

  private:
    NecEncoder& Add(bool mark, double us) {
        periods_.push_back({mark, us});
        return *this;
    }
    NecEncoder& Element(bool mark, double us);

    NecTiming timing_;
    std::mt19937 rng_;
    std::vector<TimedPeriod> periods_;
};

}  // namespace nec::test
