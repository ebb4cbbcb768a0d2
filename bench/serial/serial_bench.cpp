// Capture timings: Start/Stop while the thread is blocked, wake-up to next wait (on a fake
// port, and on the Linux back end through its ioctl seam), one handoff, one counter read.
// Per-iteration samples give median, worst and p99.9 as counters (microseconds).
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "serial/capture.h"
#include "serial/capture_queue.h"
#include "serial/port.h"
#include "serial/port_linux_seam.h"
#include "tests/support/blocking_wait.h"
#include "tests/support/nec_waveform.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/temp_dir.h"

namespace nec::serial {
namespace {

using Steady = std::chrono::steady_clock;

double Us(Steady::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

void Report(benchmark::State& state, std::vector<double> samples, const char* prefix) {
    if (samples.empty()) {
        return;
    }
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) {
        return samples[std::min(samples.size() - 1,
                                static_cast<std::size_t>(q * static_cast<double>(samples.size())))];
    };
    state.counters[std::string(prefix) + "median_us"] = at(0.5);
    state.counters[std::string(prefix) + "p99.9_us"] = at(0.999);
    state.counters[std::string(prefix) + "worst_us"] = samples.back();
}

class NullWaker final : public Waker {
  public:
    void Wake() override {}
};

class NullClock final : public Clock {
  public:
    std::int64_t Frequency() override { return 1'000'000'000; }
    std::int64_t Now() override { return ++now_; }

  private:
    std::int64_t now_ = 0;
};

// A wait that blocks until interrupted; an interruption while nobody waits is lost.
class BlockingPort final : public Port {
  public:
    explicit BlockingPort(std::atomic<int>& entered) : entered_(entered) {}
    bool SetCtsMask(std::uint32_t /*mask*/) override { return true; }
    WaitResult WaitForCtsChange(std::uint32_t& /*events*/) override { return wait_.Wait(entered_); }
    bool ReadModemStatus(std::uint32_t& status) override {
        status = 0;
        return true;
    }
    void InterruptWait() override { wait_.Interrupt(); }

  private:
    std::atomic<int>& entered_;
    test::BlockingWait wait_;
};

void WaitEntered(const std::atomic<int>& entered) {
    while (entered.load() == 0) {
        std::this_thread::yield();
    }
}

// One cycle: start, let the thread block in its wait, stop. Times the whole cycle and Stop.
template <class MakePort>
void StartStopCycles(benchmark::State& state, MakePort makePort, std::atomic<int>& entered) {
    CaptureState s;
    NullWaker waker;
    CaptureQueue queue(4, waker);
    NullClock clock;
    std::vector<double> cycles;
    std::vector<double> stops;
    for (auto _ : state) {
        entered = 0;
        const auto t0 = Steady::now();
        CaptureSession session(makePort(), "ttyS9", s, clock, queue);
        WaitEntered(entered);
        const auto t1 = Steady::now();
        session.Stop();
        const auto t2 = Steady::now();
        cycles.push_back(Us(t2 - t0));
        stops.push_back(Us(t2 - t1));
    }
    Report(state, cycles, "cycle_");
    Report(state, stops, "stop_");
}

void BM_StartStopBlockedFake(benchmark::State& state) {
    std::atomic<int> entered{0};
    StartStopCycles(
        state, [&] { return std::make_unique<BlockingPort>(entered); }, entered);
}
BENCHMARK(BM_StartStopBlockedFake)->Iterations(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The real Linux back end on a pseudo-terminal, its TIOCMIWAIT replaced by a real blocking
// syscall (pause) that only the back end's wake-up signal ends.
std::atomic<int> g_seamEntered{0};

// A folder standing in for /dev whose ttyB0 is a pseudo-terminal.
struct BenchDevice {
    BenchDevice() : ok(pty.LinkAs((dir / "ttyB0").string())) {}
    test::TempDir dir;
    test::PseudoTerminal pty;
    bool ok;
};

void BM_StartStopBlockedLinux(benchmark::State& state) {
    const BenchDevice device;
    if (!device.ok) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    const detail::ModemIoctls saved = detail::g_modemIoctls;
    detail::g_modemIoctls.waitForChange = [](int /*fd*/, int /*lines*/) {
        g_seamEntered.fetch_add(1);
        ::pause();
        errno = EINTR;
        return -1;
    };
    const auto opener =
        MakeSystemPortOpener({device.dir.path().string(), device.dir.path().string()});
    StartStopCycles(
        state, [&] { return opener->Open("ttyB0").port; }, g_seamEntered);
    detail::g_modemIoctls = saved;
}
BENCHMARK(BM_StartStopBlockedLinux)->Iterations(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A held key as the capture sees it, wake-up by wake-up: what the line has become (CTS on,
// or off) and the nanoseconds since the wake-up before. A frame and three repeat codes, then
// the next press, so no report runs and its pause stays out of the figures.
std::vector<std::pair<bool, std::int64_t>> HeldKey() {
    test::NecEncoder press;
    press.Space(150'000).Nec(0x04, 0x08).Space(40'000);
    for (int i = 0; i < 3; ++i) {
        press.Repeat().Space(96'000);
    }
    std::vector<std::pair<bool, std::int64_t>> script;
    for (const test::TimedPeriod& p : press.Periods()) {
        script.emplace_back(p.mark, static_cast<std::int64_t>(p.us * 1000.0));
    }
    return script;
}

// Times from a wait's return to the next wait's start, and plays the script at every wait.
// The queue is emptied outside the measured span, as the window would.
class WakeUpTimer {
  public:
    WakeUpTimer(CaptureQueue& queue, std::size_t samples, std::atomic<bool>& stop)
        : queue_(queue), stop_(stop), script_(HeldKey()) {
        samples_.reserve(samples);
    }

    // At a wait's start: false once enough samples are in; the stop flag is then set.
    bool Entered() {
        const auto entered = Steady::now();
        if (returned_ != Steady::time_point{}) {
            samples_.push_back(Us(entered - returned_));
        }
        if (samples_.size() == samples_.capacity()) {
            stop_ = true;
            return false;
        }
        queue_.Drain([](const CaptureEvent& /*e*/) {});
        const auto& [cts, step] = script_[next_++ % script_.size()];
        ctsOn = cts;
        ++ctsChanges;
        now += step;
        return true;
    }
    void Returning() { returned_ = Steady::now(); }

    std::int64_t now = 0;  // the clock, in nanoseconds
    bool ctsOn = false;
    int ctsChanges = 0;
    std::vector<double> samples_;

  private:
    CaptureQueue& queue_;
    std::atomic<bool>& stop_;
    std::vector<std::pair<bool, std::int64_t>> script_;
    std::size_t next_ = 0;
    Steady::time_point returned_{};
};

class TimerClock final : public Clock {
  public:
    explicit TimerClock(WakeUpTimer& timer) : timer_(timer) {}
    std::int64_t Frequency() override { return 1'000'000'000; }
    std::int64_t Now() override { return timer_.now; }

  private:
    WakeUpTimer& timer_;
};

// A port whose line changes at once at every wait. Measures the capture loop alone: status,
// counter, decoder, handoff.
class TimingPort final : public Port {
  public:
    explicit TimingPort(WakeUpTimer& timer) : timer_(timer) {}
    bool SetCtsMask(std::uint32_t /*mask*/) override { return true; }
    WaitResult WaitForCtsChange(std::uint32_t& events) override {
        if (!timer_.Entered()) {
            return WaitResult::Interrupted;
        }
        events = kEvCts;
        timer_.Returning();
        return WaitResult::Changed;
    }
    bool ReadModemStatus(std::uint32_t& status) override {
        status = timer_.ctsOn ? kMsCtsOn : 0;
        return true;
    }
    void InterruptWait() override {}

  private:
    WakeUpTimer& timer_;
};

constexpr std::size_t kWakeUpSamples = 200'000;

void BM_WakeUpToNextWait(benchmark::State& state) {
    NullWaker waker;
    CaptureQueue queue(1024, waker);
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        WakeUpTimer timer(queue, kWakeUpSamples, stop);
        TimingPort port(timer);
        TimerClock clock(timer);
        CaptureState s;
        CaptureThread(s, port, clock, queue, stop, "ttyS9");
        Report(state, timer.samples_, "");
    }
}
BENCHMARK(BM_WakeUpToNextWait)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same through the Linux back end on a pseudo-terminal, its ioctls answered by the seam
// at once: adds the back end's own work, the CTS counter reads included (argument 1), or a
// driver without counters (0). The ioctls themselves are timed by BM_CounterReadSyscall.
WakeUpTimer* g_timer = nullptr;
bool g_counters = true;

void BM_WakeUpToNextWaitLinux(benchmark::State& state) {
    const BenchDevice device;
    if (!device.ok) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    g_counters = state.range(0) != 0;
    const detail::ModemIoctls saved = detail::g_modemIoctls;
    detail::g_modemIoctls = {
        [](int /*fd*/, int /*lines*/) {
            if (!g_timer->Entered()) {
                errno = EINTR;
                return -1;
            }
            g_timer->Returning();
            return 0;
        },
        [](int /*fd*/, int* lines) {
            *lines = g_timer->ctsOn ? TIOCM_CTS : 0;
            return 0;
        },
        [](int /*fd*/, serial_icounter_struct* counts) {
            if (!g_counters) {
                errno = ENOTTY;
                return -1;
            }
            *counts = {};
            counts->cts = g_timer->ctsChanges;
            return 0;
        },
    };
    const auto opener =
        MakeSystemPortOpener({device.dir.path().string(), device.dir.path().string()});
    NullWaker waker;
    CaptureQueue queue(1024, waker);
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        WakeUpTimer timer(queue, kWakeUpSamples, stop);
        g_timer = &timer;
        TimerClock clock(timer);
        OpenResult opened = opener->Open("ttyB0");
        if (opened.port == nullptr) {
            state.SkipWithError("cannot open the pseudo-terminal");
            break;
        }
        CaptureState s;
        CaptureThread(s, *opened.port, clock, queue, stop, "ttyB0");
        Report(state, timer.samples_, "");
    }
    g_timer = nullptr;
    detail::g_modemIoctls = saved;
}
BENCHMARK(BM_WakeUpToNextWaitLinux)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

// One TIOCGICOUNT on a pseudo-terminal: the whole ioctl path of a tty, up to the driver, which
// for a pseudo-terminal keeps no counters and says so. A serial driver's own part is a copy of
// its counters under a spin lock.
void BM_CounterReadSyscall(benchmark::State& state) {
    const BenchDevice device;
    const int fd = ::open(device.pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (!device.ok || fd < 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    serial_icounter_struct counts{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(::ioctl(fd, TIOCGICOUNT, &counts));
    }
    ::close(fd);
}
BENCHMARK(BM_CounterReadSyscall);

// One line handed over. Timed in batches; the drain between batches is not timed.
void BM_AppendLine(benchmark::State& state) {
    constexpr int kBatch = 512;
    NullWaker waker;
    CaptureQueue queue(kBatch, waker);
    const std::string_view line = "Адрес: 04 Команда:08 REPEAT";
    for (auto _ : state) {
        const auto t0 = Steady::now();
        for (int i = 0; i < kBatch; ++i) {
            queue.AppendLine(line);
        }
        const auto t1 = Steady::now();
        // One iteration is a whole batch; the drain between batches is not timed.
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        queue.Drain([](const CaptureEvent& e) { benchmark::DoNotOptimize(e.count); });
    }
    // Seconds per handoff, shown with an SI prefix (n = nanoseconds).
    state.counters["per_handoff"] = benchmark::Counter(
        kBatch, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AppendLine)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nec::serial

BENCHMARK_MAIN();
