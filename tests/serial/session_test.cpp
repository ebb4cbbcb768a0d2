// CaptureSession on real threads: Stop while the thread is blocked or busy, and key presses
// played in real time.
#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#include "serial/capture.h"
#include "serial/messages.h"
#include "tests/support/blocking_wait.h"
#include "tests/support/fake_line.h"

namespace nec::serial {
namespace {

using namespace std::chrono_literals;
using test::Edge;
using test::VirtualTime;
using test::Waveform;

// Marks the calling thread so that a flag is set as the thread exits. A thread-specific key's
// destructor gets the flag's address itself; a thread_local object's destructor would not do:
// mingw's emulated TLS frees the thread's block before those destructors run.
void SetFlagWhenThreadEnds(std::atomic<bool>& flag) {
    static const pthread_key_t key = [] {
        pthread_key_t k{};
        const int rc = pthread_key_create(
            &k, [](void* p) { static_cast<std::atomic<bool>*>(p)->store(true); });
        EXPECT_EQ(rc, 0);
        return k;
    }();
    pthread_setspecific(key, &flag);
}

// Records, for the test, whether the capture thread had gone when the port was destroyed.
struct PortLife {
    std::atomic<bool> threadGone{false};
    std::atomic<bool> destroyed{false};
    std::atomic<bool> threadGoneAtDestruction{false};
    std::atomic<int> waitsEntered{0};
};

// A port that records, for the test, whether the capture thread had gone when it was destroyed.
class TrackedPort : public Port {
  public:
    explicit TrackedPort(PortLife& life) : life_(life) {}
    ~TrackedPort() override {
        life_.threadGoneAtDestruction = life_.threadGone.load();
        life_.destroyed = true;
    }
    TrackedPort(const TrackedPort&) = delete;
    TrackedPort& operator=(const TrackedPort&) = delete;

    bool SetCtsMask(std::uint32_t /*mask*/) override {
        SetFlagWhenThreadEnds(life_.threadGone);
        return true;
    }

  protected:
    PortLife& life_;
};

// A wait that blocks until InterruptWait finds it waiting, as a signal would end a syscall; an
// interruption that comes while nobody waits is lost.
class BlockingPort final : public TrackedPort {
  public:
    using TrackedPort::TrackedPort;
    WaitResult WaitForCtsChange(std::uint32_t& /*events*/) override {
        return wait_.Wait(life_.waitsEntered);
    }
    bool ReadModemStatus(std::uint32_t& status) override {
        status = 0;
        return true;
    }
    void InterruptWait() override { wait_.Interrupt(); }

  private:
    test::BlockingWait wait_;
};

// Counts wake-ups; the test drains after the fact.
class CountingWaker final : public Waker {
  public:
    void Wake() override { wakes.fetch_add(1); }
    std::atomic<int> wakes{0};
};

std::size_t DrainCount(CaptureQueue& queue) {
    return queue.Drain([](const CaptureEvent& /*e*/) {});
}

// Fails instead of hanging when Stop does not return.
void StopWithinReason(CaptureSession& session) {
    auto done = std::async(std::launch::async, [&session] { session.Stop(); });
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready) << "Stop did not return";
}

TEST(CaptureSessionTest, StopWhileBlockedJoinsThenClosesThePort) {
    PortLife life;
    CaptureState s;
    CountingWaker waker;
    CaptureQueue queue(64, waker);
    VirtualTime time;
    CaptureSession session(std::make_unique<BlockingPort>(life), "ttyS9", s, time, queue);
    while (life.waitsEntered.load() == 0) {
        std::this_thread::sleep_for(1ms);
    }
    StopWithinReason(session);

    EXPECT_TRUE(life.destroyed);
    EXPECT_TRUE(life.threadGoneAtDestruction);
    EXPECT_EQ(DrainCount(queue), 0U);
    session.Stop();  // idempotent
    EXPECT_EQ(s.CaptureForm, &queue);
}

TEST(CaptureSessionTest, StopRightAfterStartStillEnds) {
    // The interruption may land before the thread reaches its wait; Stop must repeat it.
    for (int i = 0; i < 50; ++i) {
        PortLife life;
        CaptureState s;
        CountingWaker waker;
        CaptureQueue queue(4, waker);
        VirtualTime time;
        CaptureSession session(std::make_unique<BlockingPort>(life), "ttyS9", s, time, queue);
        StopWithinReason(session);
        EXPECT_TRUE(life.threadGoneAtDestruction);
    }
}

TEST(CaptureSessionTest, DestructorStops) {
    PortLife life;
    CaptureState s;
    CountingWaker waker;
    CaptureQueue queue(4, waker);
    VirtualTime time;
    { CaptureSession session(std::make_unique<BlockingPort>(life), "ttyS9", s, time, queue); }
    EXPECT_TRUE(life.destroyed);
    EXPECT_TRUE(life.threadGoneAtDestruction);
}

// A busy line: a held key's repeat codes, endlessly, a little real time per wake-up, so lines
// are flowing when Stop comes.
class RepeatingPort final : public TrackedPort {
  public:
    RepeatingPort(VirtualTime& time, PortLife& life) : TrackedPort(life), time_(time) {
        Waveform w(time.now, 0, kMsCtsOn);
        w.Space(100'000).Nec(0x04, 0x08).Space(40'000);
        for (int i = 0; i < 1000; ++i) {
            w.Repeat().Space(96'000);
        }
        edges_ = w.Edges();
    }
    WaitResult WaitForCtsChange(std::uint32_t& events) override {
        ++life_.waitsEntered;
        std::this_thread::sleep_for(20us);
        if (interrupt_.exchange(false)) {
            return WaitResult::Interrupted;
        }
        const Edge& e = edges_[next_++ % edges_.size()];
        time_.now = std::max(time_.now + 1, e.at);
        level_ = e.status;
        events = kEvCts;
        return WaitResult::Changed;
    }
    bool ReadModemStatus(std::uint32_t& status) override {
        status = level_;
        return true;
    }
    void InterruptWait() override { interrupt_ = true; }

  private:
    VirtualTime& time_;
    std::vector<Edge> edges_;
    std::size_t next_ = 0;
    std::uint32_t level_ = 0;
    std::atomic<bool> interrupt_{false};
};

TEST(CaptureSessionTest, NothingArrivesAfterStopWhileLinesFlow) {
    PortLife life;
    CaptureState s;
    CountingWaker waker;
    CaptureQueue queue(4096, waker);
    VirtualTime time(1'000'000'000);
    CaptureSession session(std::make_unique<RepeatingPort>(time, life), "ttyS9", s, time, queue);
    while (waker.wakes.load() == 0) {
        std::this_thread::sleep_for(1ms);
    }
    StopWithinReason(session);
    EXPECT_GT(DrainCount(queue), 0U);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(DrainCount(queue), 0U);
    EXPECT_TRUE(life.threadGoneAtDestruction);
}

// A line that fails at once, like a pseudo-terminal: the capture ends on its own with one line.
class DeadPort final : public Port {
  public:
    bool SetCtsMask(std::uint32_t /*mask*/) override { return true; }
    WaitResult WaitForCtsChange(std::uint32_t& /*events*/) override {
        ++waits;
        return WaitResult::Failed;
    }
    bool ReadModemStatus(std::uint32_t& /*status*/) override { return false; }
    void InterruptWait() override {}
    std::atomic<int> waits{0};
};

TEST(CaptureSessionTest, LostLineEndsTheCaptureOnItsOwn) {
    CaptureState s;
    CountingWaker waker;
    CaptureQueue queue(16, waker);
    VirtualTime time;
    auto port = std::make_unique<DeadPort>();
    DeadPort& dead = *port;
    CaptureSession session(std::move(port), "ttyACM0", s, time, queue);
    while (waker.wakes.load() == 0) {
        std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(dead.waits.load(), 1);
    std::vector<std::string> seen;
    queue.Drain([&](const CaptureEvent& e) {
        seen.push_back(e.kind == CaptureEvent::Kind::Ended ? "<ended>" : std::string(e.Text()));
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"Сигнал порта потерян:ttyACM0", "<ended>"}));
    StopWithinReason(session);
}

// A line that changes `changes` times and then fails.
class FailsAfterChangesPort final : public TrackedPort {
  public:
    FailsAfterChangesPort(PortLife& life, int changes) : TrackedPort(life), left_(changes) {}
    WaitResult WaitForCtsChange(std::uint32_t& events) override {
        events = kEvCts;
        return left_-- > 0 ? WaitResult::Changed : WaitResult::Failed;
    }
    bool ReadModemStatus(std::uint32_t& status) override {
        status = level_ ^= kMsCtsOn;
        return true;
    }
    void InterruptWait() override {}

  private:
    int left_;
    std::uint32_t level_ = 0;
};

// Nobody drains while the thread fills the one slot and ends: its lost-signal line and its end
// still arrive, after what was kept, and the lost count is exact.
TEST(CaptureSessionTest, LostLineAndEndArriveThroughAFullQueue) {
    constexpr int kChanges = 100;
    PortLife life;
    CaptureState s;
    CountingWaker waker;
    CaptureQueue queue(1, waker, {false, true});
    VirtualTime time;
    CaptureSession session(std::make_unique<FailsAfterChangesPort>(life, kChanges), "ttyUSB0", s,
                           time, queue);
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (!life.threadGone.load() && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(life.threadGone.load());
    EXPECT_EQ(waker.wakes.load(), 2) << "the first event's wake-up and the end's";
    std::vector<std::string> seen;
    int periods = 0;
    queue.Drain([&](const CaptureEvent& e) {
        if (e.kind == CaptureEvent::Kind::Period) {
            ++periods;
        } else {
            seen.push_back(e.kind == CaptureEvent::Kind::Ended ? "<ended>" : std::string(e.Text()));
        }
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"Сигнал порта потерян:ttyUSB0", "<ended>"}));
    EXPECT_GT(periods, 0);
    EXPECT_EQ(static_cast<std::uint64_t>(periods) + queue.TakeLost(), std::uint64_t{kChanges});
    StopWithinReason(session);
}

// The status read fails (the adapter was pulled, say) just as Stop comes: Stop has asked
// before the read returns, so the capture ends without the lost-signal line.
class FailsAtStopPort final : public TrackedPort {
  public:
    using TrackedPort::TrackedPort;
    WaitResult WaitForCtsChange(std::uint32_t& events) override {
        events = kEvCts;
        return WaitResult::Changed;
    }
    bool ReadModemStatus(std::uint32_t& /*status*/) override {
        reading = true;
        while (!interrupted_.load()) {
            std::this_thread::sleep_for(100us);
        }
        return false;
    }
    void InterruptWait() override { interrupted_ = true; }

    std::atomic<bool> reading{false};

  private:
    std::atomic<bool> interrupted_{false};
};

TEST(CaptureSessionTest, StatusReadFailingAsStopComesHandsOverNothing) {
    PortLife life;
    CaptureState s;
    CountingWaker waker;
    CaptureQueue queue(16, waker);
    VirtualTime time;
    auto port = std::make_unique<FailsAtStopPort>(life);
    const FailsAtStopPort& failing = *port;
    CaptureSession session(std::move(port), "ttyUSB0", s, time, queue);
    while (!failing.reading.load()) {
        std::this_thread::sleep_for(1ms);
    }
    StopWithinReason(session);
    EXPECT_EQ(DrainCount(queue), 0U);
    EXPECT_TRUE(life.threadGoneAtDestruction);
}

// The Windows build's tests run under Wine on a loaded build host.
bool RunningUnderWine() {
#ifdef _WIN32
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

// Plays edges at real deadlines: the wait sleeps until the next edge is due. Wake-ups that come
// late find whatever the line has become by then, as a real port would.
class RealTimePort final : public Port {
  public:
    RealTimePort(std::vector<Edge> edges, std::atomic<bool>& done)
        : edges_(std::move(edges)), done_(done) {}
    bool SetCtsMask(std::uint32_t /*mask*/) override {
        origin_ = std::chrono::steady_clock::now() + 20ms;
        return true;
    }
    WaitResult WaitForCtsChange(std::uint32_t& events) override {
        if (next_ < edges_.size() && Due(next_) <= std::chrono::steady_clock::now()) {
            CatchUp();
        } else if (next_ < edges_.size()) {
            std::this_thread::sleep_until(Due(next_));
            CatchUp();
        } else {
            done_ = true;
            // Stay put until Stop ends the wait.
            while (!interrupt_.exchange(false)) {
                std::this_thread::sleep_for(1ms);
            }
            return WaitResult::Interrupted;
        }
        events = kEvCts;
        return WaitResult::Changed;
    }
    bool ReadModemStatus(std::uint32_t& status) override {
        status = level_;
        return true;
    }
    void InterruptWait() override { interrupt_ = true; }

  private:
    [[nodiscard]] std::chrono::steady_clock::time_point Due(std::size_t i) const {
        return origin_ + std::chrono::microseconds(edges_[i].at / test::kTicksPerUs);
    }
    void CatchUp() {
        const auto now = std::chrono::steady_clock::now();
        do {
            level_ = edges_[next_++].status;
        } while (next_ < edges_.size() && Due(next_) <= now);
    }

    std::vector<Edge> edges_;
    std::atomic<bool>& done_;
    std::chrono::steady_clock::time_point origin_;
    std::size_t next_ = 0;
    std::uint32_t level_ = kMsCtsOn;
    std::atomic<bool> interrupt_{false};
};

TEST(CaptureSessionTest, KeyPressesInRealTimeDecode) {
    if (RunningUnderWine()) {
        GTEST_SKIP() << "Wine's timers are too coarse for a real-time waveform; the virtual-time "
                        "tests cover the same decoding";
    }
    // This checks the real clock and thread, not the protocol's margins (the virtual-time tests
    // and the recordings do that): every period sits in the middle of its whole millisecond, so
    // a wake-up up to half a millisecond late still reads the same length.
    Waveform w(0, 0, kMsCtsOn, test::NecTiming::Centred());
    w.Space(30'000);
    constexpr int kPresses = 6;
    constexpr int kRepeats = 2;
    for (int press = 0; press < kPresses; ++press) {
        w.Nec(0x04, 0x08).Space(40'000);
        for (int r = 0; r < kRepeats; ++r) {
            w.Repeat().Space(96'000);
        }
        w.Space(150'000);
    }
    std::atomic<bool> done{false};
    CaptureState s;
    SystemSleeper sleeper;
    s.ReportPause = &sleeper;
    CountingWaker waker;
    CaptureQueue queue(256, waker);
    CaptureSession session(std::make_unique<RealTimePort>(w.Edges(), done), "ttyS9", s,
                           SystemClock(), queue);
    while (!done.load()) {
        std::this_thread::sleep_for(5ms);
    }
    StopWithinReason(session);

    // Wake-ups later than that still come now and then (a few in a thousand, several
    // milliseconds late under load) and spoil the press they land in. So ask for one press's
    // repeat lines at least: a wrong clock or a broken capture path gives none at all.
    const std::string repeat = "Адрес: 04 Команда:08 REPEAT";
    int good = 0;
    int stray = 0;
    queue.Drain([&](const CaptureEvent& e) {
        if (e.kind == CaptureEvent::Kind::Line) {
            (e.Text() == repeat ? good : stray) += 1;
        }
    });
    EXPECT_GE(good, kRepeats) << stray << " other lines";
}

}  // namespace
}  // namespace nec::serial
