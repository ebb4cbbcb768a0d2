// Capture timings: Start/Stop while the thread is blocked, wake-up to next wait, one handoff.
// Per-iteration samples give median, worst and p99.9 as counters (microseconds).
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "serial/capture.h"
#include "serial/handoff.h"
#include "serial/port.h"
#include "serial/port_linux_seam.h"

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
    WaitResult WaitForCtsChange(std::uint32_t& /*events*/) override {
        std::unique_lock lock(mutex_);
        waiting_ = true;
        entered_.fetch_add(1);
        cv_.wait(lock, [this] { return interrupted_; });
        interrupted_ = waiting_ = false;
        return WaitResult::Interrupted;
    }
    bool ReadModemStatus(std::uint32_t& status) override {
        status = 0;
        return true;
    }
    void InterruptWait() override {
        const std::lock_guard lock(mutex_);
        if (waiting_) {
            interrupted_ = true;
            cv_.notify_one();
        }
    }

  private:
    std::atomic<int>& entered_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool waiting_ = false;
    bool interrupted_ = false;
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

void BM_StartStopBlockedLinux(benchmark::State& state) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    std::array<char, 128> slave{};
    std::string dir = (std::filesystem::temp_directory_path() / "h3-bench-XXXXXX").string();
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, slave.data(), slave.size()) != 0 || ::mkdtemp(dir.data()) == nullptr ||
        ::symlink(slave.data(), (dir + "/ttyB0").c_str()) != 0) {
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
    const auto opener = MakeSystemPortOpener({dir, dir});
    StartStopCycles(
        state, [&] { return opener->Open("ttyB0").port; }, g_seamEntered);
    detail::g_modemIoctls = saved;
    std::filesystem::remove_all(dir);
    ::close(master);
}
BENCHMARK(BM_StartStopBlockedLinux)->Iterations(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A simulated line that changes at once at every wait: a held key's repeat codes, over and
// over. Measures from the wait's return to the next wait's start (status, counter, decoder,
// handoff); the report pause is excluded since no report runs.
class TimingPort final : public Port {
  public:
    TimingPort(CaptureQueue& queue, std::size_t samples, std::atomic<bool>& stop)
        : queue_(queue), stop_(stop) {
        samples_.reserve(samples);
        // Status per wake-up and the tick step to it: leader, repeat space, burst, gap.
        const std::array<std::pair<std::uint32_t, std::int64_t>, 4> repeat{
            {{0, 96'000'000}, {kMsCtsOn, 9'000'000}, {0, 2'250'000}, {kMsCtsOn, 562'500}}};
        for (int i = 0; i < 8; ++i) {  // a frame's worth of bits to hold the key first
            script_.emplace_back(0, 562'500);
            script_.emplace_back(kMsCtsOn, 562'500);
        }
        script_.insert(script_.end(), repeat.begin(), repeat.end());
    }
    bool SetCtsMask(std::uint32_t /*mask*/) override { return true; }
    WaitResult WaitForCtsChange(std::uint32_t& events) override {
        const auto entered = Steady::now();
        if (returned_ != Steady::time_point{}) {
            samples_.push_back(Us(entered - returned_));
        }
        if (samples_.size() == samples_.capacity()) {
            stop_ = true;
            return WaitResult::Interrupted;
        }
        // Outside the measured span: empty the queue as the window would.
        queue_.Drain([](const CaptureEvent& /*e*/) {});
        const auto& [status, step] = script_[next_++ % script_.size()];
        level_ = status;
        now_ += step;
        events = kEvCts;
        returned_ = Steady::now();
        return WaitResult::Changed;
    }
    bool ReadModemStatus(std::uint32_t& status) override {
        status = level_;
        return true;
    }
    void InterruptWait() override {}

    std::int64_t now_ = 0;
    std::vector<double> samples_;

  private:
    CaptureQueue& queue_;
    std::atomic<bool>& stop_;
    std::vector<std::pair<std::uint32_t, std::int64_t>> script_;
    std::size_t next_ = 0;
    std::uint32_t level_ = 0;
    Steady::time_point returned_{};
};

class PortClock final : public Clock {
  public:
    explicit PortClock(TimingPort& port) : port_(port) {}
    std::int64_t Frequency() override { return 1'000'000'000; }
    std::int64_t Now() override { return port_.now_; }

  private:
    TimingPort& port_;
};

void BM_WakeUpToNextWait(benchmark::State& state) {
    constexpr std::size_t kSamples = 200'000;
    NullWaker waker;
    CaptureQueue queue(1024, waker);
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        TimingPort port(queue, kSamples, stop);
        PortClock clock(port);
        CaptureState s;
        CaptureThread(s, port, clock, queue, stop, "ttyS9");
        Report(state, port.samples_, "");
    }
}
BENCHMARK(BM_WakeUpToNextWait)->Iterations(1)->Unit(benchmark::kMillisecond);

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
