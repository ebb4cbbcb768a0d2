// The capture through the real Linux back end, opened on a pseudo-terminal whose modem ioctls
// come from a kernel-like line in virtual time, against the same line on a Windows-like port:
// a change that comes while the capture is not waiting must end its next wait at once, so the
// length then measured ends at that moment.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iostream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "serial/capture.h"
#include "serial/port.h"
#include "tests/support/fake_line.h"
#include "tests/support/kernel_like_seam.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/recording_output.h"
#include "tests/support/temp_dir.h"

namespace nec::serial {
namespace {

using test::Edge;
using test::MeasuredPeriod;
using test::NecTiming;
using test::Waveform;

constexpr std::uint32_t kSpace = kMsCtsOn;  // receiver idle: CTS on
constexpr std::uint32_t kMark = 0;
constexpr std::int64_t kStart = 123'456'789'0;
constexpr std::int64_t kMs = test::kTicksPerMs;
constexpr std::int64_t kUs = test::kTicksPerUs;

// What both fakes are put through alike.
struct Delays {
    // The capture is held up right after its n-th wake-up: preempted, or late back from the
    // decoder.
    std::vector<std::pair<int, std::int64_t>> heldUpAfterWakeUp;
    // The status read of the n-th wake-up comes this late.
    std::vector<std::pair<int, std::int64_t>> lateStatusRead;
    // The capture is held up between setting its mask and its first wait.
    std::int64_t heldUpAfterMask = 0;
};

struct Capture {
    std::vector<MeasuredPeriod> periods;
    std::vector<std::string> lines;
    std::vector<std::uint32_t> waitedOn;  // kernel-like only: the lines of every TIOCMIWAIT
    int countReads = 0;                   // kernel-like only: TIOCGICOUNT calls
};

// Virtual time from a millisecond before the line's first edge, so that edge is an event on
// both fakes; the report's pause runs in it too.
struct CaptureRun {
    CaptureRun() { s.ReportPause = &time; }
    static void Delay(const Delays& delays, test::ScriptedLine& line) {
        for (const auto& [wakeUp, ticks] : delays.heldUpAfterWakeUp) {
            line.HoldUpAfterWakeUp(wakeUp, ticks);
        }
        for (const auto& [read, ticks] : delays.lateStatusRead) {
            line.DelayStatusRead(read, ticks);
        }
        line.heldUpAfterMask = delays.heldUpAfterMask;
    }
    Capture Go(Port& port) {
        CaptureThread(s, port, time, output, stop, "ttyFAKE0");
        return {output.periods, output.Lines(), {}, 0};
    }

    test::VirtualTime time{kStart - kMs};
    std::atomic<bool> stop{false};
    CaptureState s;
    test::RecordingOutput output;
};

// What the capture must measure: the line on a port that behaves like Windows. Its clock is
// read before the status, as on Linux, so that a late status read changes nothing between
// the two and only their waits differ.
Capture OnWindows(const std::vector<Edge>& edges, const Delays& delays = {}) {
    CaptureRun run;
    test::WindowsLikePort port(run.time, edges, run.stop);
    port.clockBeforeStatus = true;
    CaptureRun::Delay(delays, port);
    Capture c = run.Go(port);
    EXPECT_FALSE(port.ranAway) << "the capture kept waking up without a change";
    return c;
}

class KernelLikeCapture : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(pty_.LinkAs((dev_ / "ttyFAKE0").string())); }

    // The same line through the Linux back end. counters: whether the driver keeps the
    // TIOCGICOUNT counters; without them the back end waits as it did before.
    Capture OnLinux(const std::vector<Edge>& edges, const Delays& delays = {}, bool counters = true,
                    const std::set<int>& failedCountReads = {}) {
        CaptureRun run;
        test::KernelLikeLine line(run.time, edges, run.stop);
        line.counters = counters;
        line.failedCountReads = failedCountReads;
        CaptureRun::Delay(delays, line);
        const test::KernelLikeSeam seam(line);
        OpenResult opened = opener_->Open("ttyFAKE0");
        if (opened.port == nullptr) {
            ADD_FAILURE() << "open failed: " << opened.systemCode;
            return {};
        }
        Capture c = run.Go(*opened.port);
        EXPECT_FALSE(line.ranAway) << "the capture kept waking up without a change";
        c.waitedOn = line.waitedOn;
        c.countReads = line.countReads;
        return c;
    }

    test::TempDir dev_;
    test::PseudoTerminal pty_;
    std::unique_ptr<PortOpener> opener_ =
        MakeSystemPortOpener({(dev_ / "sys").string(), dev_.path().string()});
};

MeasuredPeriod Mark(double ms) {
    return {true, ms * kMs};
}
MeasuredPeriod Space(double ms) {
    return {false, ms * kMs};
}

// Index of the space that ends the held frame's idle gap of 256.5 ms: the report's wake-up.
std::size_t ReportWakeUp(const Capture& c) {
    const auto at = std::find(c.periods.begin(), c.periods.end(), Space(256.5));
    return static_cast<std::size_t>(at - c.periods.begin());
}

// A held frame, then 256.5 ms of idle line: the next burst is a data bit, which reports the
// frame and pauses the capture for 50 ms while the burst ends and the line idles on.
Waveform HeldFrameThenReport() {
    Waveform w(kStart, kMark, kSpace);
    w.Space(100'000).Nec(0x04, 0x08).Space(256'500).Mark(562.5);
    return w;
}

TEST_F(KernelLikeCapture, ChangeDuringTheReportPauseEndsTheNextWaitAtOnce) {
    Waveform w = HeldFrameThenReport();
    w.Space(60'000).Nec(0x45, 0x1A).Space(40'000).Repeat().Space(96'000);
    const std::vector<Edge> edges = w.Edges();

    const Capture windows = OnWindows(edges);
    const std::size_t report = ReportWakeUp(windows);
    ASSERT_LT(report + 3, windows.periods.size());
    // The burst ended during the pause: the wait after it returns at once and ends a mark of
    // the whole pause; the next key's leader then ends a space of what was left of the gap.
    EXPECT_EQ(windows.periods[report + 1], Mark(50.0));
    EXPECT_EQ(windows.periods[report + 2], Space(10.5625));
    EXPECT_EQ(windows.periods[report + 3], Mark(9.0));
    EXPECT_EQ(windows.lines,
              (std::vector<std::string>{"Адрес: 04 Команда:08", "Адрес: 45 Команда:1A REPEAT"}));

    const Capture kernel = OnLinux(edges);
    EXPECT_EQ(kernel.periods, windows.periods);
    EXPECT_EQ(kernel.lines, windows.lines);

    // A plain TIOCMIWAIT sleeps through the burst's end, wakes at the leader and finds the
    // line as the report left it: one space, measured from before the report.
    const Capture plain = OnLinux(edges, {}, false);
    ASSERT_LT(report + 2, plain.periods.size());
    EXPECT_EQ(plain.periods[report + 1], Space(317.0625));
    EXPECT_EQ(plain.periods[report + 2], Mark(9.0));
}

TEST_F(KernelLikeCapture, ChangeWhileHeldUpAfterAWakeUpEndsTheNextWaitAtOnce) {
    Waveform w(kStart, kMark, kSpace);
    w.Space(100'000).Nec(0x04, 0x08).Space(40'000).Repeat().Space(96'000);
    const std::vector<Edge> edges = w.Edges();
    // Wake-up 38 is the start of the second command bit's burst (edge 37: the idle space, the
    // leader's two edges, then two per bit); that bit and the one before are 0s. The capture is
    // held up for 0.8 ms right after it, while the 0.5625 ms burst ends.
    constexpr int kWakeUp = 38;
    ASSERT_EQ(edges[kWakeUp - 1].status, kMark);
    ASSERT_EQ(edges[kWakeUp].at - edges[kWakeUp - 1].at, 5625);
    const Delays heldUp{{{kWakeUp, 800 * kUs}}, {}};

    const Capture windows = OnWindows(edges, heldUp);
    ASSERT_GT(windows.periods.size(), std::size_t{kWakeUp + 1});
    // The burst ends a mark at the wait after the hold-up; the bit's space is what is left.
    EXPECT_EQ(windows.periods[kWakeUp - 1], Space(0.5625));
    EXPECT_EQ(windows.periods[kWakeUp], Mark(0.8));
    EXPECT_EQ(windows.periods[kWakeUp + 1], Space(0.325));
    EXPECT_EQ(windows.lines, std::vector<std::string>{"Адрес: 04 Команда:08 REPEAT"});

    const Capture kernel = OnLinux(edges, heldUp);
    EXPECT_EQ(kernel.periods, windows.periods);
    EXPECT_EQ(kernel.lines, windows.lines);

    // A plain TIOCMIWAIT misses the burst's end: the bit's space is measured from the space
    // before the burst, 1.6875 ms, and the 0 becomes a 1.
    const Capture plain = OnLinux(edges, heldUp, false);
    ASSERT_GT(plain.periods.size(), std::size_t{kWakeUp});
    EXPECT_EQ(plain.periods[kWakeUp], Space(1.6875));
    EXPECT_EQ(plain.lines, std::vector<std::string>{"Адрес: 04 Команда:0A REPEAT"});
}

// A TIOCGICOUNT that fails once (EIO, not ENOTTY) is no sign of a driver without counters:
// the next change while the capture is held up is still caught.
TEST_F(KernelLikeCapture, OnePassingCounterFailureLeavesTheCounterOn) {
    Waveform w(kStart, kMark, kSpace);
    w.Space(100'000).Nec(0x04, 0x08).Space(40'000).Repeat().Space(96'000);
    const std::vector<Edge> edges = w.Edges();
    const Delays heldUp{{{38, 800 * kUs}}, {}, 0};
    const Capture windows = OnWindows(edges, heldUp);
    for (const int failed : {2, 3, 10}) {
        SCOPED_TRACE(failed);
        const Capture kernel = OnLinux(edges, heldUp, true, {failed});
        EXPECT_EQ(kernel.periods, windows.periods);
        EXPECT_EQ(kernel.lines, std::vector<std::string>{"Адрес: 04 Команда:08 REPEAT"});
        EXPECT_GT(kernel.countReads, 70);
    }
}

// A change between the mask's set-up and the first wait ends that wait at once, as
// WaitCommEvent reports every change since SetCommMask.
TEST_F(KernelLikeCapture, ChangeBetweenMaskAndFirstWaitIsCaughtUp) {
    Waveform w(kStart, kMark, kSpace);
    w.Space(100'000).Nec(0x04, 0x08).Space(40'000).Repeat().Space(96'000);
    const std::vector<Edge> edges = w.Edges();
    // Set up a millisecond before the line's first edge, held up for 1.5 ms.
    const Delays late{{}, {}, 1'500 * kUs};
    const Capture windows = OnWindows(edges, late);
    ASSERT_EQ(windows.periods.size(), edges.size());
    const Capture kernel = OnLinux(edges, late);
    EXPECT_EQ(kernel.periods, windows.periods);
    EXPECT_EQ(kernel.lines, windows.lines);
    // A plain first wait sleeps through that edge: one period fewer.
    EXPECT_EQ(OnLinux(edges, late, false).periods.size(), edges.size() - 1);
}

// Every case measures on the Linux back end what it measures on Windows. Those with a change
// between two waits also show that the kernel-like line is no Windows in disguise: without the
// counters, the back end's plain wait misses that change.
TEST_F(KernelLikeCapture, MeasuresWhatWindowsMeasures) {
    struct Case {
        const char* name;
        std::vector<Edge> edges;
        Delays delays;
        bool changeBetweenWaits;
    };
    // Two keys, the second on a remote that repeats the whole frame; with `report`, an idle
    // gap then reports the second.
    const auto presses = [](NecTiming timing, bool report) {
        Waveform w(kStart, kMark, kSpace, timing);
        w.Space(100'000).Nec(0x04, 0x08).Space(40'000).Repeat().Space(96'000).Repeat();
        w.Space(150'000).Nec(0x45, 0x1A).Space(40'000).Nec(0x45, 0x1A);
        if (report) {
            w.Space(256'500).Mark(562.5);
        }
        w.Space(100'000);
        return w.Edges();
    };
    const std::vector<Edge> nominal = presses(NecTiming::Nominal(), false);

    std::vector<Case> cases;
    cases.push_back({"nominal timing", nominal, {}, false});
    cases.push_back({"NEC2 short timing", presses(NecTiming::Nec2Short(), false), {}, false});
    cases.push_back({"jittered timing", presses(NecTiming::Jittered(7), false), {}, false});
    // 0.5 to 3 ms late, as a busy machine's timers are now and then, at bursts and spaces.
    cases.push_back({"held up at many wake-ups",
                     presses(NecTiming::Nominal(), true),
                     {{{5, 500 * kUs}, {36, 3 * kMs}, {41, 1200 * kUs}, {70, 2 * kMs}}, {}},
                     true});
    // The burst ends between the wake-up and its status read: that read sees the space, and
    // the next wait must still return at once for the change it has not yet reported.
    cases.push_back({"status read after a further change",
                     presses(NecTiming::Nominal(), true),
                     {{}, {{36, 700 * kUs}, {70, 700 * kUs}}},
                     true});
    {
        Waveform w = HeldFrameThenReport();
        // The next key's leader starts 40.8 ms after the report; its start space runs past
        // the pause's end and is measured from there: 4.3 ms, still a frame start.
        w.Space(40'237.5).Nec(0x45, 0x1A).Space(40'000).Repeat().Space(96'000);
        cases.push_back({"key pressed during the report's pause", w.Edges(), {}, true});
    }
    {
        Waveform w = HeldFrameThenReport();
        // By the pause's end the line is a mark again, as the report found it.
        w.Space(10'000).Mark(45'000).Space(80'000).Nec(0x45, 0x1A).Space(40'000).Repeat();
        cases.push_back({"line back as it was by the pause's end", w.Edges(), {}, true});
    }
    {
        // DSR, RI and DCD move while CTS does not: no wake-up on either platform.
        Waveform w(kStart, kMark, kSpace);
        w.Space(100'000).Nec(0x04, 0x08).Space(10'000).Same(kSpace | kMsDsrOn, 5'000);
        w.Same(kSpace | kMsDsrOn | kMsRingOn, 5'000).Same(kSpace | kMsRlsdOn, 5'000);
        w.Space(15'000).Repeat().Space(96'000);
        cases.push_back({"other modem lines move", w.Edges(), {}, false});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Capture windows = OnWindows(c.edges, c.delays);
        ASSERT_FALSE(windows.lines.empty());
        const Capture kernel = OnLinux(c.edges, c.delays);
        EXPECT_EQ(kernel.periods, windows.periods);
        EXPECT_EQ(kernel.lines, windows.lines);
        EXPECT_EQ(std::count(kernel.waitedOn.begin(), kernel.waitedOn.end(), kMsCtsOn),
                  static_cast<std::ptrdiff_t>(kernel.waitedOn.size()))
            << "a wait on more lines than CTS";

        // A driver without the counters is asked once and then waited on as before.
        const Capture plain = OnLinux(c.edges, c.delays, false);
        EXPECT_EQ(plain.countReads, 1);
        EXPECT_EQ(plain.periods == windows.periods, !c.changeBetweenWaits);
    }
}

// The largest difference, in microseconds, between the periods measured and the line's own
// (the first, measured from the start, left out), and whether each ended as what it was.
double WorstDeviationUs(const Capture& c, const std::vector<Edge>& edges) {
    EXPECT_EQ(c.periods.size(), edges.size());
    double worst = 0.0;
    for (std::size_t k = 1; k < std::min(c.periods.size(), edges.size()); ++k) {
        const auto real = static_cast<double>(edges[k].at - edges[k - 1].at);
        EXPECT_EQ(c.periods[k].mark, edges[k - 1].status == kMark) << k;
        worst = std::max(worst, std::abs(c.periods[k].ticks - real) / kUs);
    }
    return worst;
}

// On many USB adapters (ftdi_sio among them) TIOCMGET is a round trip of 0.1 to 1 ms, a
// different time on every call. The Linux capture times each edge as its wait returns, so
// none of that reaches the periods; timed after the status, as on Windows, each period would
// carry the difference of two such reads.
TEST_F(KernelLikeCapture, SlowVaryingStatusReadsStayOutOfThePeriods) {
    struct Case {
        const char* what;
        std::vector<Edge> edges;
        std::int64_t slowestReadUs;  // reads take 100 us up to this
    };
    std::mt19937 rng(17);
    Waveform nec(kStart, kMark, kSpace);
    nec.Space(100'000).Nec(0x04, 0x08).Space(40'000).Repeat().Space(96'000);
    nec.Nec(0x45, 0x1A).Space(40'000);
    Waveform slow(kStart, kMark, kSpace);
    slow.Space(100'000);
    std::uniform_real_distribution<double> periodUs(1'100.0, 9'000.0);
    for (int i = 0; i < 200; ++i) {
        slow.Mark(periodUs(rng)).Space(periodUs(rng));
    }
    // A status read never lasts past the next edge here, or no order of the two reads could
    // measure that edge: NEC's shortest period is 562.5 us.
    const Case cases[] = {
        {"NEC, status reads of 0.1 to 0.5 ms", nec.Edges(), 500},
        {"periods of 1.1 to 9 ms, status reads of 0.1 to 1 ms", slow.Edges(), 1'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Delays delays;
        std::uniform_int_distribution<std::int64_t> readUs(100, c.slowestReadUs);
        for (std::size_t read = 1; read <= c.edges.size() + 16; ++read) {
            delays.lateStatusRead.emplace_back(static_cast<int>(read), readUs(rng) * kUs);
        }

        const double linux = WorstDeviationUs(OnLinux(c.edges, delays), c.edges);
        EXPECT_LE(linux, 20.0);

        // The same reads timed after the status.
        CaptureRun run;
        test::WindowsLikePort statusFirst(run.time, c.edges, run.stop);
        CaptureRun::Delay(delays, statusFirst);
        const double timedAfter = WorstDeviationUs(run.Go(statusFirst), c.edges);
        EXPECT_GT(timedAfter, 100.0) << "the reads' times should show when timed after them";
        std::cout << c.what << ": worst deviation " << linux << " us timed at the wake-up, "
                  << timedAfter << " us timed after the status read\n";
        RecordProperty(
            std::string("worst_us_") + (c.slowestReadUs > 500 ? "slow" : "nec"),
            std::to_string(linux) + " (after the status: " + std::to_string(timedAfter) + ")");
    }
}

}  // namespace
}  // namespace nec::serial
