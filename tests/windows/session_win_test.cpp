// A whole capture on a real Windows port: one whose wait fails (a pseudo-terminal under Wine
// has no modem lines) ends by itself with exactly one lost-signal line and does not spin on
// the failing call; one that holds (the harness's modem link) is stopped, cycle after cycle.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "decoder/nec_decoder.h"
#include "serial/capture.h"
#include "serial/messages.h"
#include "tests/windows/win_test_support.h"

namespace nec::serial {
namespace {

using testing::ElementsAre;

// Forwards to the real port and counts the calls the capture thread makes.
class CountingPort final : public Port {
  public:
    explicit CountingPort(std::unique_ptr<Port> inner) : inner_(std::move(inner)) {}

    bool SetCtsMask(std::uint32_t mask) override { return inner_->SetCtsMask(mask); }
    WaitResult WaitForCtsChange(std::uint32_t& events) override {
        ++waits;
        return inner_->WaitForCtsChange(events);
    }
    bool ReadModemStatus(std::uint32_t& status) override {
        ++statusReads;
        return inner_->ReadModemStatus(status);
    }
    void InterruptWait() override { inner_->InterruptWait(); }

    std::atomic<int> waits{0};
    std::atomic<int> statusReads{0};

  private:
    std::unique_ptr<Port> inner_;
};

class RecordingOutput final : public CaptureOutput {
  public:
    void AppendLine(std::string_view line) override {
        const std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
    }
    void Draw(const Drawing& /*drawing*/) override { ++drawings_; }
    void PeriodMeasured(bool /*mark*/, double /*ticks*/) override {}
    void CaptureEnded() override {
        const std::lock_guard lock(mutex_);
        ++ended_;
        changed_.notify_all();
    }

    bool WaitEnded(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return ended_ > 0; });
    }
    std::vector<std::string> Lines() {
        const std::lock_guard lock(mutex_);
        return lines_;
    }
    int Ended() {
        const std::lock_guard lock(mutex_);
        return ended_;
    }
    [[nodiscard]] int Drawings() const { return drawings_.load(); }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    int ended_ = 0;
    std::atomic<int> drawings_{0};
};

// The system's opener, and a capture state that does not pause after a frame report.
class WinCaptureSession : public testing::Test {
  protected:
    WinCaptureSession() { state.ReportPause = &noPause; }

    const std::unique_ptr<PortOpener> opener = MakeSystemPortOpener();
    NoSleeper noPause;
    CaptureState state;
};

TEST_F(WinCaptureSession, FailingWaitEndsWithOneLostSignalLine) {
    NEC_REQUIRE_HARNESS_LINKS();
    OpenResult opened = opener->Open("COM4");
    ASSERT_NE(opened.port, nullptr);
    auto counting = std::make_unique<CountingPort>(std::move(opened.port));
    CountingPort& port = *counting;

    RecordingOutput output;
    {
        CaptureSession session(std::move(counting), "COM4", state, SystemClock(), output);
        ASSERT_TRUE(output.WaitEnded(std::chrono::seconds(10)));
        // Give a spinning thread time to show itself before looking.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(port.waits.load(), 1);
        EXPECT_EQ(port.statusReads.load(), 0);
        session.Stop();  // the thread has already left; Stop only joins and closes
    }
    EXPECT_THAT(output.Lines(), ElementsAre(std::string(text::kSignalLost) + "COM4"));
    EXPECT_EQ(output.Ended(), 1);
    EXPECT_EQ(output.Drawings(), 0);
}

TEST_F(WinCaptureSession, StartAndStopCyclesLeaveNoHandle) {
    NEC_REQUIRE_HARNESS_LINKS();
    const auto cycle = [&] {
        OpenResult opened = opener->Open("COM4");
        ASSERT_NE(opened.port, nullptr);
        RecordingOutput output;
        CaptureSession session(std::move(opened.port), "COM4", state, SystemClock(), output);
        output.WaitEnded(std::chrono::seconds(10));
    };
    cycle();  // the first thread may set up what later ones reuse
    const wintest::HandleSnapshot before = wintest::HandleSnapshot::Take();
    for (int i = 0; i < 5; ++i) {
        cycle();
    }
    EXPECT_EQ(wintest::HandleSnapshot::Take(), before);
    SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
}

// Start and Stop while capturing, many times, on a port whose line never changes: each Stop
// ends the pending wait and returns promptly, and nothing is handed over. The figures are
// printed; the test asserts only that every Stop returned at all, so a hang fails fast.
TEST_F(WinCaptureSession, StopWhileCapturingReturnsEveryTime) {
    NEC_REQUIRE_MODEM_LINK();
    RecordingOutput output;
    wintest::HandleSnapshot before;

    constexpr int kCycles = 150;
    constexpr int kDelays = 13;  // Stop lands 0, 0.5, ... 6 ms after the start
    std::vector<double> took;
    for (int i = 0; i < kCycles; ++i) {
        if (i == kDelays) {
            // After one round of every delay: the first threads, and this thread's first real
            // sleep, may set up what later ones reuse. A handle lost per cycle still shows over
            // the cycles that follow.
            before = wintest::HandleSnapshot::Take();
        }
        OpenResult opened = opener->Open("COM6");
        ASSERT_NE(opened.port, nullptr) << "cycle " << i;
        auto session = std::make_unique<CaptureSession>(std::move(opened.port), "COM6", state,
                                                        SystemClock(), output);
        // 0 to 6 ms: Stop lands while the thread starts, and while its wait is pending.
        std::this_thread::sleep_for(std::chrono::microseconds(i % kDelays * 500));
        const auto start = std::chrono::steady_clock::now();
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> stopped = done->get_future();
        std::thread stopper([stopping = session.get(), done] {
            stopping->Stop();
            done->set_value();
        });
        if (stopped.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // The stuck threads still use the session: leave it behind.
            stopper.detach();
            (void)session.release();
            FAIL() << "Stop never returned in cycle " << i;
        }
        stopper.join();
        took.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
    EXPECT_THAT(output.Lines(), testing::IsEmpty());
    EXPECT_EQ(output.Ended(), 0);
    EXPECT_EQ(wintest::HandleSnapshot::Take(), before);
    std::sort(took.begin(), took.end());
    std::printf("%d stops while capturing: median %.3f ms, worst %.3f ms\n", kCycles,
                took[took.size() / 2], took.back());
}

}  // namespace
}  // namespace nec::serial
