#include "decoder/nec_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/nec_waveform.h"

namespace nec::test {
namespace {

using analysis::Analyser;
using analysis::Frame;
using analysis::Leader;
using analysis::Protocol;
using analysis::Repeat;

// Each event as one word: "nec 04fb08f7" for a frame ("+" before it when repeated, "x:"
// when its leader was NECx's), "repeat 04fb08f7" or "repeat -" without a frame before it.
class Recorder final : public analysis::Listener {
  public:
    void OnFrame(const Frame& frame) override {
        std::string word = frame.repeated ? "+" : "";
        if (frame.leader == Leader::NecX) {
            word += "x:";
        }
        word += std::string(analysis::ProtocolName(frame.scancode.protocol)) + " " +
                HexBytes(frame.bytes);
        events.push_back(word);
        frames.push_back(frame);
    }
    void OnRepeat(const Repeat& repeat) override {
        events.push_back(repeat.afterFrame ? "repeat " + HexBytes(repeat.bytes) : "repeat -");
        repeats.push_back(repeat);
    }
    std::vector<std::string> events;
    std::vector<Frame> frames;
    std::vector<Repeat> repeats;
};

void Feed(Analyser& analyser, const std::vector<TimedPeriod>& periods) {
    for (const TimedPeriod& p : periods) {
        const auto us = static_cast<std::uint64_t>(std::llround(std::max(p.us, 0.0)));
        if (p.mark) {
            analyser.Mark(us);
        } else {
            analyser.Space(us);
        }
    }
    analyser.Finish();
}

std::vector<std::string> Decode(const std::vector<TimedPeriod>& periods) {
    Recorder recorder;
    Analyser analyser(recorder);
    Feed(analyser, periods);
    return recorder.events;
}

NecTiming Scaled(double factor) {
    NecTiming t;
    t.leaderMark *= factor;
    t.startSpace *= factor;
    t.bitMark *= factor;
    t.zeroSpace *= factor;
    t.oneSpace *= factor;
    t.repeatSpace *= factor;
    return t;
}

NecTiming Necx(double factor = 1.0) {
    NecTiming t = Scaled(factor);
    t.leaderMark = 4500.0 * factor;
    return t;
}

// A receiver that lengthens every mark by `us` (shortens it when negative); the space after
// it loses as much, so the bit periods keep their length.
std::vector<TimedPeriod> Stretched(std::vector<TimedPeriod> periods, double us) {
    for (std::size_t i = 0; i < periods.size(); ++i) {
        if (periods[i].mark) {
            periods[i].us += us;
            if (i + 1 < periods.size()) {
                periods[i + 1].us -= us;
            }
        }
    }
    return periods;
}

std::vector<TimedPeriod> Join(std::initializer_list<std::vector<TimedPeriod>> parts) {
    std::vector<TimedPeriod> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

std::vector<TimedPeriod> Press(NecTiming timing, const FrameBytesArray& bytes, int repeats,
                               double gap = 40000, double repeatGap = 96000) {
    NecEncoder e(timing);
    e.Space(100000).Frame(bytes);
    for (int i = 0; i < repeats; ++i) {
        e.Space(i == 0 ? gap : repeatGap).Repeat();
    }
    return e.Take();
}

// The frame cut after `bits` data bits.
std::vector<TimedPeriod> Truncated(const FrameBytesArray& bytes, int bits) {
    NecEncoder e;
    e.Frame(bytes);
    std::vector<TimedPeriod> p = e.Take();
    p.resize(2 + 2 * static_cast<std::size_t>(bits));
    return p;
}

const FrameBytesArray k0408 = NecBytes(0x04, 0x08);
const FrameBytesArray kSamsung{0x07, 0x07, 0x02, 0xFD};  // address 07 07, command 02
const FrameBytesArray kCeiling{0x41, 0xEA, 0x48, 0xB7};  // 16-bit address
const FrameBytesArray k32Bit{0x41, 0xEA, 0x48, 0xB6};    // no complement holds

struct Case {
    const char* name;
    std::function<std::vector<TimedPeriod>()> periods;
    std::vector<std::string> expected;
};

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases{
        {"nominal frame", [] { return Press({}, k0408, 0); }, {"nec 04fb08f7"}},
        {"frame and three repeat codes",
         [] { return Press({}, k0408, 3); },
         {"nec 04fb08f7", "repeat 04fb08f7", "repeat 04fb08f7", "repeat 04fb08f7"}},
        {"NEC2: the frame sent again instead of repeat codes",
         [] {
             NecEncoder e;
             e.Space(100000).Frame(k0408).Space(40000).Frame(k0408).Space(40000).Frame(k0408);
             return e.Take();
         },
         {"nec 04fb08f7", "+nec 04fb08f7", "+nec 04fb08f7"}},
        {"the same frame pressed again 700 ms later is not a repeat",
         [] {
             NecEncoder e;
             e.Space(100000).Frame(k0408).Space(700000).Frame(k0408);
             return e.Take();
         },
         {"nec 04fb08f7", "nec 04fb08f7"}},
        {"another frame right after is not a repeat",
         [] {
             NecEncoder e;
             e.Space(100000).Frame(k0408).Space(40000).Nec(0x04, 0x09);
             return e.Take();
         },
         {"nec 04fb08f7", "nec 04fb09f6"}},
        {"NECx leader (4.5 ms mark), Samsung's address",
         [] { return Press(Necx(), kSamsung, 0); },
         {"x:necx 070702fd"}},
        {"NECx frames repeated",
         [] {
             NecEncoder e(Necx());
             e.Space(100000).Frame(kSamsung).Space(47000).Frame(kSamsung);
             return e.Take();
         },
         {"x:necx 070702fd", "+x:necx 070702fd"}},
        {"16-bit address",
         [] { return Press({}, kCeiling, 1); },
         {"necx 41ea48b7", "repeat 41ea48b7"}},
        {"32-bit code", [] { return Press({}, k32Bit, 0); }, {"nec32 41ea48b6"}},
        {"remote at half NEC's timing (4.5 ms leader mark, 2.25 ms space)",
         [] { return Press(Scaled(0.5), k0408, 2, 20000, 48000); },
         {"nec 04fb08f7", "repeat 04fb08f7", "repeat 04fb08f7"}},
        {"remote at 0.8x",
         [] { return Press(Scaled(0.8), k0408, 1); },
         {"nec 04fb08f7", "repeat 04fb08f7"}},
        {"remote at 1.2x",
         [] { return Press(Scaled(1.2), k0408, 1); },
         {"nec 04fb08f7", "repeat 04fb08f7"}},
        {"remote at twice NEC's timing (18 ms leader mark)",
         [] { return Press(Scaled(2.0), k0408, 1, 80000); },
         {"nec 04fb08f7", "repeat 04fb08f7"}},
        {"NECx at twice its timing (9 ms mark, 9 ms space)",
         [] { return Press(Necx(2.0), kSamsung, 0); },
         {"x:necx 070702fd"}},
        {"marks stretched by 250 us",
         [] { return Stretched(Press({}, k0408, 1), 250); },
         {"nec 04fb08f7", "repeat 04fb08f7"}},
        {"marks shortened by 250 us",
         [] { return Stretched(Press({}, k0408, 1), -250); },
         {"nec 04fb08f7", "repeat 04fb08f7"}},
        {"marks stretched by 150 us at 0.8x",
         [] { return Stretched(Press(Scaled(0.8), k0408, 1), 150); },
         {"nec 04fb08f7", "repeat 04fb08f7"}},
        {"the short-timing NEC2 remote",
         [] { return Press(NecTiming::Nec2Short(), k0408, 1); },
         {"nec 04fb08f7", "repeat 04fb08f7"}},
        {"truncated frame, then a whole one",
         [] {
             return Join(
                 {Truncated(k0408, 20), {{false, 60000}}, Press({}, NecBytes(0x01, 0x02), 0)});
         },
         {"nec 01fe02fd"}},
        {"every bit there but no trailer", [] { return Truncated(k0408, 32); }, {}},
        {"a leader without data, then a frame",
         [] {
             NecEncoder e;
             e.Space(100000).Mark(9000).Space(4500).Space(30000).Frame(k0408);
             return e.Take();
         },
         {"nec 04fb08f7"}},
        {"a leader and then a new leader at once",
         [] {
             NecEncoder e;
             e.Mark(9000).Space(4500).Frame(k0408);
             return e.Take();
         },
         {"nec 04fb08f7"}},
        {"noise bursts before and after a frame",
         [] {
             NecEncoder e;
             for (int i = 0; i < 50; ++i) {
                 e.Mark(40 + 13 * (i % 7)).Space(90 + 71 * (i % 5));
             }
             e.Space(20000).Frame(k0408).Space(500);
             for (int i = 0; i < 50; ++i) {
                 e.Mark(700 + 31 * (i % 9)).Space(300 + 17 * (i % 4));
             }
             return e.Take();
         },
         {"nec 04fb08f7"}},
        {"a noise burst inside a frame drops it",
         [] {
             std::vector<TimedPeriod> p = Press({}, k0408, 0);
             p[30].us = 200;  // a bit's space cut in two by a glitch
             p.insert(p.begin() + 31, {{true, 60}, {false, 300}});
             return p;
         },
         {}},
        {"one space between the bands (2 units) drops the frame",
         [] {
             std::vector<TimedPeriod> p = Press({}, k0408, 0);
             p[6].us = 1125;
             return p;
         },
         {}},
        {"a mark twice too long drops the frame",
         [] {
             std::vector<TimedPeriod> p = Press({}, k0408, 0);
             p[40].us = 1125;
             return p;
         },
         {}},
        {"repeat codes with no frame before them",
         [] {
             NecEncoder e;
             e.Space(100000).Repeat().Space(96000).Repeat();
             return e.Take();
         },
         {"repeat -", "repeat -"}},
        {"a repeat code a second after the frame has no frame",
         [] { return Press({}, k0408, 1, 1000000); },
         {"nec 04fb08f7", "repeat -"}},
        {"repeat code without its trailer",
         [] {
             NecEncoder e;
             e.Space(100000).Frame(k0408).Space(40000).Mark(9000).Space(2250);
             return e.Take();
         },
         {"nec 04fb08f7"}},
        {"leader far outside the calibration range (20 ms / 10 ms at 25 ms idle)",
         [] { return Press(Scaled(3.0), k0408, 0); },
         {}},
    };
    return cases;
}

TEST(AnalysisDecoder, Table) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Decode(c.periods()), c.expected);
    }
}

// What a frame measured: a receiver that stretches marks by 100 us, at nominal timing.
TEST(AnalysisDecoder, MeasuresTheFrame) {
    Recorder recorder;
    Analyser analyser(recorder);
    const std::vector<TimedPeriod> periods = Stretched(Press({}, k0408, 1), 100);
    Feed(analyser, periods);
    ASSERT_EQ(recorder.frames.size(), 1U);
    const Frame& f = recorder.frames[0];
    EXPECT_EQ(f.startMicros, 100000U);
    EXPECT_EQ(f.scancode, (analysis::Scancode{Protocol::Nec, 0x0408}));
    EXPECT_EQ(f.leader, Leader::Nec);
    EXPECT_FALSE(f.repeated);
    EXPECT_DOUBLE_EQ(f.timing.leaderMark, 9100);
    EXPECT_DOUBLE_EQ(f.timing.leaderSpace, 4400);
    // Whole microseconds, as fed: 662.5 rounds to 663, 462.5 to 463 (the trailer's space is idle).
    EXPECT_DOUBLE_EQ(f.timing.mark, 663);
    EXPECT_DOUBLE_EQ(f.timing.zeroSpace, 463);
    EXPECT_DOUBLE_EQ(f.timing.oneSpace, 1588);
    EXPECT_DOUBLE_EQ(f.timing.trailer, 663);
    EXPECT_DOUBLE_EQ(f.timing.unit, 562.5);
    for (std::size_t i = 0; i < analysis::kFramePeriods; ++i) {
        EXPECT_EQ(f.periods[i], std::llround(periods[1 + i].us)) << i;
    }
    ASSERT_EQ(recorder.repeats.size(), 1U);
    const Repeat& r = recorder.repeats[0];
    EXPECT_TRUE(r.afterFrame);
    EXPECT_EQ(r.bytes, k0408);
    EXPECT_DOUBLE_EQ(r.mark, 9100);
    EXPECT_DOUBLE_EQ(r.space, 2150);
    EXPECT_DOUBLE_EQ(r.trailer, 663);
    // The repeat code starts after the frame, its trailer, the 40 ms gap.
    double start = 0;
    for (std::size_t i = 0; i < 1 + analysis::kFramePeriods + 1; ++i) {
        start += static_cast<double>(std::llround(periods[i].us));
    }
    EXPECT_EQ(r.startMicros, static_cast<std::uint64_t>(start));
}

TEST(AnalysisDecoder, ScancodeAsRcCoreMakesIt) {
    EXPECT_EQ(analysis::ScancodeOf({0x04, 0xFB, 0x08, 0xF7}),
              (analysis::Scancode{Protocol::Nec, 0x0408}));
    EXPECT_EQ(analysis::ScancodeOf({0x41, 0xEA, 0x48, 0xB7}),
              (analysis::Scancode{Protocol::NecX, 0x41EA48}));
    EXPECT_EQ(analysis::ScancodeOf({0x41, 0xEA, 0x48, 0xB6}),
              (analysis::Scancode{Protocol::Nec32, 0xEA41B648}));
    // The address's complement alone does not make it NEC: the command's decides first.
    EXPECT_EQ(analysis::ScancodeOf({0x04, 0xFB, 0x08, 0x08}),
              (analysis::Scancode{Protocol::Nec32, 0xFB040808}));
    EXPECT_EQ(analysis::ProtocolName(Protocol::Nec), "nec");
    EXPECT_EQ(analysis::ProtocolName(Protocol::NecX), "necx");
    EXPECT_EQ(analysis::ProtocolName(Protocol::Nec32), "nec32");
}

// Random codes from remotes at 0.5x to 2x, NEC or NECx leaders, every element moved at
// random: within the tolerance every frame decodes to its exact bytes; beyond it (but short
// of the next element's band) a frame may be lost, never misread.
TEST(AnalysisDecoder, RandomRoundTrip) {
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> scale(0.5, 2.0);
    std::uniform_real_distribution<double> within(-0.25, 0.25);  // units
    std::uniform_real_distribution<double> beyond(0.6, 1.1);     // units
    int lost = 0;
    for (int i = 0; i < 4000; ++i) {
        const bool inside = i % 2 == 0;
        const bool necx = i % 3 == 0;
        const double f = scale(rng);
        const double unit = 562.5 * f;
        NecTiming t = necx ? Necx(f) : Scaled(f);
        t.seed = rng();
        // Inside: a receiver's stretch and the jitter of each edge, half a unit at most
        // together. Beyond: the jitter alone, past the tolerance.
        const double stretch = inside ? within(rng) * unit : 0.0;
        t.jitter = (inside ? 0.25 : beyond(rng)) * unit;
        const FrameBytesArray bytes{
            static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
            static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng())};
        NecEncoder e(t);
        e.Space(200000).Frame(bytes);
        Recorder recorder;
        Analyser analyser(recorder);
        Feed(analyser, Stretched(e.Take(), stretch));
        SCOPED_TRACE("case " + std::to_string(i) + " at " + std::to_string(f) + "x");
        if (inside) {
            ASSERT_EQ(recorder.frames.size(), 1U);
        }
        ASSERT_LE(recorder.frames.size(), 1U);
        if (recorder.frames.empty()) {
            ++lost;
            continue;
        }
        EXPECT_EQ(recorder.frames[0].bytes, bytes);
        EXPECT_EQ(recorder.frames[0].leader, necx ? Leader::NecX : Leader::Nec);
        EXPECT_EQ(recorder.frames[0].scancode, analysis::ScancodeOf(bytes));
    }
    // The cases beyond the tolerance did test something.
    EXPECT_GT(lost, 1000);
}

}  // namespace
}  // namespace nec::test
