// A whole capture on a real Windows port whose wait fails (a pseudo-terminal under Wine has
// no modem lines): the thread ends by itself with exactly one lost-signal line, and does not
// spin on the failing call.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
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

TEST(WinCaptureSession, FailingWaitEndsWithOneLostSignalLine) {
    NEC_REQUIRE_HARNESS_LINKS();
    const auto opener = MakeSystemPortOpener();
    OpenResult opened = opener->Open("COM4");
    ASSERT_NE(opened.port, nullptr);
    auto counting = std::make_unique<CountingPort>(std::move(opened.port));
    CountingPort& port = *counting;

    CaptureState state;
    NoSleeper noPause;
    state.ReportPause = &noPause;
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

TEST(WinCaptureSession, StartAndStopCyclesLeaveNoHandle) {
    NEC_REQUIRE_HARNESS_LINKS();
    const auto opener = MakeSystemPortOpener();
    CaptureState state;
    NoSleeper noPause;
    state.ReportPause = &noPause;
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

}  // namespace
}  // namespace nec::serial
