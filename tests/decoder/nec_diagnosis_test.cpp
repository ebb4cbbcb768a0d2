#include "decoder/nec_diagnosis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "decoder/nec_decoder.h"
#include "tests/support/nec_waveform.h"
#include "tests/support/recording_output.h"

namespace nec::test {
namespace {

using analysis::Analyser;
using analysis::Frame;
using analysis::Repeat;

class Collector final : public analysis::Listener {
  public:
    void OnFrame(const Frame& frame) override { frames.push_back(frame); }
    void OnRepeat(const Repeat& repeat) override { repeats.push_back(repeat); }
    std::vector<Frame> frames;
    std::vector<Repeat> repeats;
};

Collector Analyse(const std::vector<TimedPeriod>& periods) {
    Collector c;
    Analyser analyser(c);
    for (const TimedPeriod& p : periods) {
        const auto us = static_cast<std::uint64_t>(std::llround(p.us));
        p.mark ? analyser.Mark(us) : analyser.Space(us);
    }
    analyser.Finish();
    return c;
}

// What the window's decoder makes of the same periods: the bytes of every completed frame
// and its log lines.
RecordingSink Window(const std::vector<TimedPeriod>& periods) {
    DecoderFixture f;
    ResetDecoder(f.state);
    for (const TimedPeriod& p : periods) {
        const std::uint8_t length = LengthMs(std::round(p.us));
        p.mark ? MarkEnded(f.state, length) : SpaceEnded(f.state, length);
    }
    return f.sink;
}

constexpr std::size_t kCutShort = 1 + 2 + 2 * 10;

// A press after a frame cut short: the window's decoder then holds ten bits of it, so only
// the leader space can bring it back in step.
std::vector<TimedPeriod> PressWithRepeat(const FrameBytesArray& bytes, double scale) {
    // Timing scaled as a whole remote's clock would scale it.
    NecTiming t;
    for (double* d :
         {&t.leaderMark, &t.startSpace, &t.bitMark, &t.zeroSpace, &t.oneSpace, &t.repeatSpace}) {
        *d *= scale;
    }
    NecEncoder e(t);
    e.Space(100000).Frame(NecBytes(0x55, 0x66));
    std::vector<TimedPeriod> periods = e.Take();
    periods.resize(kCutShort);
    e.Space(30000).Frame(bytes).Space(40000).Repeat();
    const std::vector<TimedPeriod> press = e.Take();
    periods.insert(periods.end(), press.begin(), press.end());
    return periods;
}

// Indices into PressWithRepeat's periods.
constexpr std::size_t kLeaderMark = kCutShort + 1;
constexpr std::size_t kLeaderSpace = kCutShort + 2;
constexpr std::size_t SpaceOfBit(int bit) {
    return kCutShort + 4 + 2 * static_cast<std::size_t>(bit);
}
constexpr std::size_t kRepeatMark = kCutShort + 69;
constexpr std::size_t kRepeatSpace = kCutShort + 70;

// 04 FB 08 F7: bit 0 is a zero, bit 2 a one.
const FrameBytesArray k0408 = NecBytes(0x04, 0x08);
const FrameBytesArray kOnes{0xFF, 0xFF, 0xFF, 0xFF};
const FrameBytesArray kZeros{0x00, 0x00, 0x00, 0x00};

struct Row {
    const char* name;
    FrameBytesArray bytes;
    double scale;  // the remote's timing, 1: NEC's
    std::size_t period;
    double us;
    std::vector<std::string> expected;  // the misses described
    bool windowSameFrame;               // whether the window's decoder completes the frame's bytes
    bool windowLogsRepeat;              // whether it logs the repeat line
};

TEST(Diagnosis, EachWindowTheWindowsDecoderNeeds) {
    const std::vector<Row> rows{
        {"nominal", k0408, 1, 0, 0, {}, true, true},
        {"leader space a little short",
         k0408,
         1,
         kLeaderSpace,
         3980,
         {"leader space 3980 us: under the 4 ms window (4000-4999 us) by 20 us, reads as 3 ms"},
         false,
         false},
        {"leader space long (TinyIRSender)",
         k0408,
         1,
         kLeaderSpace,
         5250,
         {"leader space 5250 us: over the 4 ms window (4000-4999 us) by 251 us, reads as 5 ms"},
         false,
         false},
        {"one-space that reads as a repeat code",
         k0408,
         1,
         SpaceOfBit(2),
         2150,
         {"one-space of bit 2 2150 us: over the 1 ms window (1000-1999 us) by 151 us, reads "
          "as 2 ms"},
         false,
         false},
        // A one-space under 1 ms is a one only for a fast remote, whose leader the window
        // misses as well; a zero-space of 1 ms or more a zero only for a slow one, whose
        // one-spaces read as repeat codes (so the frame below has none).
        {"one-space that reads as a zero, remote at 0.7x",
         kOnes,
         0.7,
         SpaceOfBit(2),
         990,
         // The long lines are split, not missing a comma.
         // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
         {"leader mark 6300 us: under the 7..10 ms window (7000-10999 us) by 700 us, reads as "
          "6 ms",
          "leader space 3150 us: under the 4 ms window (4000-4999 us) by 850 us, reads as 3 ms",
          "one-space of bit 2 990 us: under the 1 ms window (1000-1999 us) by 10 us, reads as "
          "0 ms",
          "leader mark 6300 us: under the 7..10 ms window (7000-10999 us) by 700 us, reads as "
          "6 ms",
          "repeat space 1575 us: under the 2 ms window (2000-2999 us) by 425 us, reads as 1 ms"},
         false,
         false},
        {"zero-space that reads as a one, remote at 1.2x",
         kZeros,
         1.2,
         SpaceOfBit(0),
         1040,
         {"leader space 5400 us: over the 4 ms window (4000-4999 us) by 401 us, reads as 5 ms",
          "zero-space of bit 0 1040 us: over the 0 ms window (0-999 us) by 41 us, reads as 1 "
          "ms"},
         false,
         false},
        {"repeat space that reads as a one bit",
         k0408,
         1,
         kRepeatSpace,
         1900,
         {"repeat space 1900 us: under the 2 ms window (2000-2999 us) by 100 us, reads as 1 ms"},
         true,
         false},
        {"leader mark short (only the diagram's table)",
         k0408,
         1,
         kLeaderMark,
         6950,
         {"leader mark 6950 us: under the 7..10 ms window (7000-10999 us) by 50 us, reads as "
          "6 ms"},
         true,
         true},
        {"leader mark of a repeat code long",
         k0408,
         1,
         kRepeatMark,
         11200,
         {"leader mark 11200 us: over the 7..10 ms window (7000-10999 us) by 201 us, reads as "
          "11 ms"},
         true,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<TimedPeriod> periods = PressWithRepeat(row.bytes, row.scale);
        if (row.period != 0) {
            periods.at(row.period).us = row.us;
        }
        const Collector found = Analyse(periods);
        ASSERT_EQ(found.frames.size(), 1U);
        ASSERT_EQ(found.repeats.size(), 1U);
        EXPECT_EQ(found.frames[0].bytes, row.bytes);

        std::vector<analysis::Miss> misses = analysis::DiagnoseFrame(found.frames[0]);
        for (const analysis::Miss& m : analysis::DiagnoseRepeat(found.repeats[0])) {
            misses.push_back(m);
        }
        std::vector<std::string> described;
        described.reserve(misses.size());
        for (const analysis::Miss& m : misses) {
            described.push_back(analysis::Describe(m));
        }
        EXPECT_EQ(described, row.expected);

        const RecordingSink window = Window(periods);
        const bool same =
            std::find(window.frames.begin(), window.frames.end(), row.bytes) != window.frames.end();
        EXPECT_EQ(same, row.windowSameFrame);
        const bool repeatLogged = !window.lines.empty() && window.lines.back().ends_with(" REPEAT");
        EXPECT_EQ(repeatLogged, row.windowLogsRepeat);
    }
}

// Whenever the window's decoder misses or misreads a frame the analysis decoder found, the
// diagnosis names a space; when it names none, the window's decoder reads the same bytes.
TEST(Diagnosis, NamesASpaceWheneverTheWindowDisagrees) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> stretch(-250.0, 250.0);
    int agreed = 0;
    int missed = 0;
    for (int i = 0; i < 3000; ++i) {
        NecTiming timing;
        const double s = stretch(rng);
        timing.leaderMark += s;
        timing.startSpace -= s;
        timing.bitMark += s;
        timing.zeroSpace -= s;
        timing.oneSpace -= s;
        timing.jitter = 150.0;
        timing.seed = rng();
        const FrameBytesArray bytes =
            NecBytes(static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()));
        NecEncoder e(timing);
        e.Space(100000).Frame(bytes);
        const std::vector<TimedPeriod> periods = e.Take();
        const Collector found = Analyse(periods);
        if (found.frames.empty()) {
            continue;
        }
        ASSERT_EQ(found.frames[0].bytes, bytes);
        bool spacesInside = true;
        for (const analysis::Miss& m : analysis::DiagnoseFrame(found.frames[0])) {
            spacesInside = spacesInside && m.element == analysis::Element::LeaderMark;
        }
        const RecordingSink window = Window(periods);
        const bool same = window.frames.size() == 1 && window.frames[0] == bytes;
        ASSERT_TRUE(same || !spacesInside) << "case " << i;
        (same ? agreed : missed)++;
    }
    // Both sides of the property were exercised.
    EXPECT_GT(agreed, 100);
    EXPECT_GT(missed, 100);
}

}  // namespace
}  // namespace nec::test
