// The capture thread in virtual time: a scripted line, a counter that moves only with the
// script, and a report pause that advances the same time.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "serial/capture.h"
#include "serial/messages.h"
#include "tests/support/fake_line.h"
#include "tests/support/recording_output.h"

namespace nec::serial {
namespace {

using test::Edge;
using test::RecordingOutput;
using test::ScriptEnd;
using test::VirtualTime;
using test::Waveform;
using test::WindowsLikePort;
using Kind = CaptureEvent::Kind;

constexpr std::uint32_t kSpace = kMsCtsOn;  // receiver idle: CTS on
constexpr std::uint32_t kMark = 0;
// An arbitrary counter origin, so the first length after a start is not a round number.
constexpr std::int64_t kStart = 123'456'789'0;
constexpr std::int64_t kMs = 1000 * test::kTicksPerUs;

TEST(LengthOfTest, TruncatesToWholeMillisecondsAndKeepsTheLowByte) {
    const double f = 1e7;
    struct Case {
        double ms;
        int expected;
    };
    for (const Case c :
         {Case{0.0, 0}, Case{0.99, 0}, Case{1.0, 1}, Case{4.5, 4}, Case{255.9, 255}, Case{256.0, 0},
          Case{257.3, 1}, Case{300.0, 44}, Case{512.0, 0}, Case{1000.0, 232}, Case{-1.5, 255}}) {
        EXPECT_EQ(LengthOf(c.ms * f / 1000.0, f), c.expected) << c.ms << " ms";
    }
    // A counter at 1 GHz (Linux) and 3.579545 MHz (an old ACPI timer) give the same answers.
    EXPECT_EQ(LengthOf(300'000'000.0, 1e9), 44);
    EXPECT_EQ(LengthOf(4.5e-3 * 3579545.0, 3579545.0), 4);
}

TEST(LengthOfTest, OutOfRangeGivesZeroLikeTheHardwareTruncation) {
    EXPECT_EQ(LengthOf(1.0, 0.0), 0);  // infinity
    EXPECT_EQ(LengthOf(std::numeric_limits<double>::quiet_NaN(), 1e7), 0);
    EXPECT_EQ(LengthOf(1e30, 1e7), 0);
}

// Runs the capture thread on a script until the script ends; returns what it handed over.
struct ScriptRun {
    explicit ScriptRun(std::vector<Edge> edges, ScriptEnd end = ScriptEnd::Stop,
                       std::int64_t frequency = test::kFrequency)
        : time(kStart, frequency), port(time, std::move(edges), stop, end) {
        s.ReportPause = &time;
    }
    void Go(const std::string& name = "ttyS9") { CaptureThread(s, port, time, output, stop, name); }

    CaptureState s;
    VirtualTime time;
    std::atomic<bool> stop{false};
    WindowsLikePort port;
    RecordingOutput output;
};

TEST(CaptureThreadTest, StartUpResetsTheDecoderButNotTheInvertMask) {
    ScriptRun run({});
    run.s.BitCount = 32;
    run.s.MarkCount = 5;
    run.s.SpaceCount = 7;
    run.s.MarkTable.fill(9);
    run.s.SpaceTable.fill(4);
    run.s.MarkStart = 1.0;
    run.s.SpaceStart = 2.0;
    run.s.FrameBytes = {1, 2, 3, 4};
    run.s.InvertMask = 16;
    run.Go();

    EXPECT_EQ(run.s.CaptureForm, &run.output);
    EXPECT_EQ(run.port.maskSet, kEvCts);
    EXPECT_EQ(run.s.EventMask, kEvCts);
    EXPECT_EQ(run.s.CounterFrequency, 1e7);
    EXPECT_EQ(run.s.BitCount, 0);
    EXPECT_EQ(run.s.MarkCount, 0);
    EXPECT_EQ(run.s.SpaceCount, 0);
    EXPECT_EQ(run.s.MarkTable, decltype(run.s.MarkTable){});
    EXPECT_EQ(run.s.SpaceTable, decltype(run.s.SpaceTable){});
    EXPECT_EQ(run.s.MarkStart, 0.0);
    EXPECT_EQ(run.s.SpaceStart, 0.0);
    EXPECT_EQ(run.s.FrameBytes, (FrameBytesArray{1, 2, 3, 4}));
    EXPECT_EQ(run.s.InvertMask.load(), 16);
    EXPECT_TRUE(run.output.events.empty());
}

TEST(CaptureThreadTest, HeldKeyGivesOneRepeatLinePerRepeatCode) {
    Waveform w(kStart, kMark, kSpace);
    w.Space(100'000).Nec(0x04, 0x08).Space(40'000);
    for (int i = 0; i < 3; ++i) {
        w.Repeat().Space(96'000);
    }
    ScriptRun run(w.Edges());
    run.Go();

    const std::string repeat = "Адрес: 04 Команда:08 REPEAT";
    EXPECT_EQ(run.output.Lines(), (std::vector<std::string>{repeat, repeat, repeat}));
    EXPECT_EQ(run.output.events.size(), 3U);
    EXPECT_EQ(run.s.BitCount, 32);
    EXPECT_EQ(run.time.pauses, 0);
}

TEST(CaptureThreadTest, DataBitAfterHeldFrameReportsLineThenDrawingThenPauses) {
    Waveform w(kStart, kMark, kSpace);
    // 256.5 ms of idle line arrives as length 0: a data bit while the frame is held.
    w.Space(100'000).Nec(0x45, 0x1A).Space(256'500).Mark(562.5).Space(20'000);
    ScriptRun run(w.Edges());
    run.Go();

    ASSERT_EQ(run.output.events.size(), 2U);
    EXPECT_EQ(run.output.events[0].kind, Kind::Line);
    EXPECT_EQ(run.output.events[0].text, "Адрес: 45 Команда:1A");
    EXPECT_EQ(run.output.events[1].kind, Kind::Drawing);
    // The same drawing the report makes from the tables as they stood: replaying the lengths
    // straight into a decoder must agree.
    CaptureState reference;
    RecordingOutput expected;
    NoSleeper noSleep;
    reference.CaptureForm = &expected;
    reference.ReportPause = &noSleep;
    for (const test::MeasuredPeriod& p : run.output.periods) {
        const std::uint8_t length = LengthOf(p.ticks, 1e7);
        p.mark ? MarkEnded(reference, length) : SpaceEnded(reference, length);
    }
    EXPECT_EQ(run.output.events, expected.events);
    EXPECT_EQ(run.time.pauses, 1);
    EXPECT_EQ(run.s.BitCount, 1);
}

TEST(CaptureThreadTest, ChangesDuringTheReportPauseMergeIntoTheNextWakeUp) {
    Waveform w(kStart, kMark, kSpace);
    w.Space(100'000).Nec(0x04, 0x08).Space(256'500);
    // Within the 50 ms pause: a burst and a space, then the line settles as a space.
    w.Mark(562.5).Space(562.5).Mark(562.5).Space(70'000);
    ScriptRun run(w.Edges());
    run.Go();

    ASSERT_EQ(run.time.pauses, 1);
    // The wake-up after the pause finds the line a space: one mark, measured from the
    // report's wake-up to the end of the pause. The next edge then ends that space.
    const auto& p = run.output.periods;
    auto at = std::find_if(p.begin(), p.end(), [&](const test::MeasuredPeriod& m) {
        return !m.mark && LengthOf(m.ticks, 1e7) == 0 && m.ticks > 200.0 * kMs;
    });
    ASSERT_NE(at, p.end());
    ASSERT_EQ(std::distance(at, p.end()), 3);
    EXPECT_TRUE(at[1].mark);
    EXPECT_EQ(at[1].ticks, 50.0 * kMs);
    EXPECT_FALSE(at[2].mark);
    EXPECT_EQ(at[2].ticks, 21.6875 * kMs);  // the space that began at the pause's end
}

TEST(CaptureThreadTest, LineWithDsrStuckOnEndsAMarkAtEveryWakeUp) {
    // CTS carries the frame, but DSR keeps the word nonzero throughout.
    Waveform w(kStart, kMsDsrOn, kMsDsrOn | kMsCtsOn);
    w.Space(100'000).Nec(0x04, 0x08).Space(40'000).Repeat().Space(96'000);
    ScriptRun run(w.Edges());
    run.Go();

    EXPECT_TRUE(run.output.events.empty());
    EXPECT_EQ(run.s.BitCount, 0);
    EXPECT_EQ(run.s.MarkStart, 0.0);
    ASSERT_FALSE(run.output.periods.empty());
    for (const auto& p : run.output.periods) {
        EXPECT_TRUE(p.mark);
    }
    // Measured from the counter's origin: the lengths are the counter's time modulo 256 ms.
    EXPECT_EQ(run.s.LastDuration, LengthOf(run.s.SpaceStart, 1e7));
}

TEST(CaptureThreadTest, LengthsOfLongPeriodsWrapAt256Ms) {
    struct Case {
        double ms;
        int length;
    };
    for (const Case c : {Case{300, 44}, Case{512, 0}, Case{257.3, 1}, Case{255.9, 255},
                         Case{4.5, 4}, Case{0.99, 0}, Case{1000, 232}}) {
        Waveform w(kStart, kMark, kSpace);
        w.Mark(1000).Space(c.ms * 1000);
        ScriptRun run(w.Edges());
        run.Go();
        EXPECT_EQ(run.s.LastDuration, c.length) << c.ms << " ms";
    }
}

TEST(CaptureThreadTest, SameStateTwiceIsMeasuredFromTheUnchangedStart) {
    Waveform w(kStart, kMark, kSpace);
    // Space begins at +10 ms; the line is found zero at +13.5 ms and again at +16.2 ms.
    w.Mark(10'000).Space(3'500).Mark(2'700).Same(kMark, 5'000);
    ScriptRun run(w.Edges());
    run.Go();

    const auto& p = run.output.periods;
    ASSERT_EQ(p.size(), 5U);
    EXPECT_FALSE(p[2].mark);
    EXPECT_EQ(p[2].ticks, 3.5 * kMs);
    EXPECT_FALSE(p[3].mark);
    EXPECT_EQ(p[3].ticks, 6.2 * kMs);
    EXPECT_EQ(run.s.SpaceTable[1], 3);
    EXPECT_EQ(run.s.SpaceTable[2], 6);
}

TEST(CaptureThreadTest, InvertMaskSwapsMarkAndSpace) {
    // An inverted receiver: CTS on while the carrier is seen.
    Waveform w(kStart, kMsCtsOn, 0);
    w.Space(100'000).Nec(0x04, 0x08).Space(40'000).Repeat().Space(96'000);

    ScriptRun plain(w.Edges());
    plain.Go();
    EXPECT_TRUE(plain.output.Lines().empty());

    ScriptRun inverted(w.Edges());
    inverted.s.InvertMask = 16;
    inverted.Go();
    EXPECT_EQ(inverted.output.Lines(), std::vector<std::string>{"Адрес: 04 Команда:08 REPEAT"});
}

TEST(CaptureThreadTest, InvertMaskIsReadAtEveryWakeUp) {
    Waveform w(kStart, kMark, kSpace);
    for (int i = 0; i < 4; ++i) {
        w.Mark(1000).Space(1000);
    }
    ScriptRun run(w.Edges());
    // The window ticks the box while the capture runs, before the fifth wait.
    run.port.onWait = [&](int n) {
        if (n == 5) {
            run.s.InvertMask = 16;
        }
    };
    run.Go();
    // The edges alternate zero, CTS, zero...; from the fifth wake-up on, the meaning flips.
    std::vector<bool> marks;
    for (const auto& p : run.output.periods) {
        marks.push_back(p.mark);
    }
    EXPECT_EQ(marks, (std::vector<bool>{false, true, false, true, true, false, true, false, true}));
}

TEST(CaptureThreadTest, LostLineHandsOverOneLineAndEndsWithoutSpinning) {
    for (const ScriptEnd end : {ScriptEnd::FailWait, ScriptEnd::FailStatus}) {
        Waveform w(kStart, kMark, kSpace);
        w.Mark(1000).Space(1000);
        ScriptRun run(w.Edges(), end);
        run.Go("ttyUSB0");

        ASSERT_EQ(run.output.events.size(), 2U);
        EXPECT_EQ(run.output.events[0].kind, Kind::Line);
        EXPECT_EQ(run.output.events[0].text, "Сигнал порта потерян:ttyUSB0");
        EXPECT_EQ(run.output.events[1].kind, Kind::Ended);
        EXPECT_EQ(run.port.waits, 4);  // three edges, then the one that failed
    }
}

TEST(CaptureThreadTest, UnusableCounterIsRefusedBeforeAnyWait) {
    for (const std::int64_t frequency : {std::int64_t{0}, std::int64_t{-1}}) {
        Waveform w(kStart, kMark, kSpace);
        w.Mark(1000);
        ScriptRun run(w.Edges(), ScriptEnd::Stop, frequency);
        run.Go();

        ASSERT_EQ(run.output.events.size(), 2U);
        EXPECT_EQ(run.output.events[0].text, text::kCounterUnusable);
        EXPECT_EQ(run.output.events[1].kind, Kind::Ended);
        EXPECT_EQ(run.port.waits, 0);
    }
}

TEST(CaptureThreadTest, StrayInterruptionWaitsAgainAndStopFlagEnds) {
    VirtualTime time(kStart);
    std::atomic<bool> stop{false};
    CaptureState s;
    RecordingOutput output;

    class InterruptedPort final : public Port {
      public:
        explicit InterruptedPort(std::atomic<bool>& stop) : stop_(stop) {}
        bool SetCtsMask(std::uint32_t /*mask*/) override { return true; }
        WaitResult WaitForCtsChange(std::uint32_t& /*events*/) override {
            if (++waits == 3) {
                stop_ = true;
            }
            return WaitResult::Interrupted;
        }
        bool ReadModemStatus(std::uint32_t& /*status*/) override {
            ++statusReads;
            return true;
        }
        void InterruptWait() override {}
        int waits = 0;
        int statusReads = 0;

      private:
        std::atomic<bool>& stop_;
    } port(stop);

    CaptureThread(s, port, time, output, stop, "ttyS9");
    EXPECT_EQ(port.waits, 3);
    EXPECT_EQ(port.statusReads, 0);
    EXPECT_TRUE(output.events.empty());
}

}  // namespace
}  // namespace nec::serial
