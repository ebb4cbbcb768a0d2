// A fake machine for the form and its windows: a port list, an opener with refusals, and a CTS line
// whose changes the test feeds (with the counter reading at each), so a capture runs for real on
// the capture thread without any device.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "decoder/output.h"
#include "serial/discovery.h"
#include "serial/port.h"
#include "tests/support/nec_waveform.h"

namespace nec::test {

// Counter ticks per second of the fake clock: microseconds.
inline constexpr std::int64_t kTicksPerSecond = 1'000'000;

class FakeLine {
  public:
    // The line takes `status` at counter reading `tick`; a waiting capture wakes.
    void Change(std::uint32_t status, std::int64_t tick) {
        const std::lock_guard lock(m_);
        changes_.emplace_back(status, tick);
        cv_.notify_all();
    }
    // The device goes away: once the fed changes are used up, waits fail.
    void Fail() {
        const std::lock_guard lock(m_);
        failed_ = true;
        cv_.notify_all();
    }
    // Blocks until the capture has taken every fed change and waits again.
    void WaitUntilConsumed() {
        std::unique_lock lock(m_);
        cv_.wait(lock, [this] { return changes_.empty() && waiting_; });
    }

    serial::WaitResult Wait() {
        std::unique_lock lock(m_);
        waiting_ = true;
        cv_.notify_all();
        cv_.wait(lock, [this] { return !changes_.empty() || interrupted_ || failed_; });
        waiting_ = false;
        if (!changes_.empty()) {
            std::tie(status_, now_) = changes_.front();
            changes_.pop_front();
            return serial::WaitResult::Changed;
        }
        if (interrupted_) {
            interrupted_ = false;
            return serial::WaitResult::Interrupted;
        }
        return serial::WaitResult::Failed;
    }
    void Interrupt() {
        const std::lock_guard lock(m_);
        interrupted_ = true;
        cv_.notify_all();
    }
    std::uint32_t Status() {
        const std::lock_guard lock(m_);
        return status_;
    }
    std::int64_t Now() {
        const std::lock_guard lock(m_);
        return now_;
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::pair<std::uint32_t, std::int64_t>> changes_;
    std::uint32_t status_ = 0;
    std::int64_t now_ = 0;
    bool waiting_ = false;
    bool interrupted_ = false;
    bool failed_ = false;
};

// Reads the counter at the last change the capture took from the line.
class FakeClock final : public serial::Clock {
  public:
    explicit FakeClock(FakeLine& line) : line_(line) {}
    std::int64_t Frequency() override { return frequency; }
    std::int64_t Now() override { return line_.Now(); }

    std::int64_t frequency = kTicksPerSecond;  // set before Start; <= 0: unusable

  private:
    FakeLine& line_;
};

class FakePort final : public serial::Port {
  public:
    FakePort(FakeLine& line, std::function<void()> onClose)
        : line_(line), onClose_(std::move(onClose)) {}
    ~FakePort() override { onClose_(); }
    FakePort(const FakePort&) = delete;
    FakePort& operator=(const FakePort&) = delete;

    bool SetCtsMask(std::uint32_t /*mask*/) override { return true; }
    serial::WaitResult WaitForCtsChange(std::uint32_t& events) override {
        events = serial::kEvCts;
        return line_.Wait();
    }
    bool ReadModemStatus(std::uint32_t& status) override {
        status = line_.Status();
        return true;
    }
    void InterruptWait() override { line_.Interrupt(); }

  private:
    FakeLine& line_;
    std::function<void()> onClose_;
};

// Every port opens on the one fake line unless refused; a port held open is busy, as the
// real back ends' exclusive open makes it.
class FakeOpener final : public serial::PortOpener {
  public:
    explicit FakeOpener(FakeLine& line) : line_(line) {}

    serial::OpenResult Open(const std::string& name) override {
        const std::lock_guard lock(m_);
        opens_.push_back(name);
        serial::OpenResult result;
        if (const auto refused = refusals_.find(name); refused != refusals_.end()) {
            result.error = refused->second;
            return result;
        }
        if (held_.count(name) != 0) {
            result.error = serial::OpenError::Busy;
            return result;
        }
        held_.insert(name);
        result.port = std::make_unique<FakePort>(line_, [this, name] {
            const std::lock_guard closeLock(m_);
            held_.erase(name);
            ++closes_;
        });
        return result;
    }

    void Refuse(const std::string& name, serial::OpenError error) {
        const std::lock_guard lock(m_);
        refusals_[name] = error;
    }
    void Allow(const std::string& name) {
        const std::lock_guard lock(m_);
        refusals_.erase(name);
    }
    std::vector<std::string> Opens() {
        const std::lock_guard lock(m_);
        return opens_;
    }
    std::set<std::string> Held() {
        const std::lock_guard lock(m_);
        return held_;
    }
    int Closes() {
        const std::lock_guard lock(m_);
        return closes_;
    }

  private:
    FakeLine& line_;
    std::mutex m_;
    std::map<std::string, serial::OpenError> refusals_;
    std::set<std::string> held_;
    std::vector<std::string> opens_;
    int closes_ = 0;
};

// The system's port list, in enumeration order.
class FakeDeviceSource final : public serial::DeviceSource {
  public:
    explicit FakeDeviceSource(std::vector<std::string> names) : names_(std::move(names)) {}
    bool Open() override {
        next_ = 0;
        return true;
    }
    serial::EnumStatus Next(std::string& name) override {
        if (next_ >= names_.size()) {
            return serial::EnumStatus::NoMoreItems;
        }
        name = names_[next_++];
        return serial::EnumStatus::Value;
    }
    void Close() override {}

  private:
    std::vector<std::string> names_;
    std::size_t next_ = 0;
};

// Records the pauses asked for instead of sleeping; `hook` runs at each.
class FakeSleeper final : public Sleeper {
  public:
    void SleepMs(unsigned ms) override {
        const std::lock_guard lock(m_);
        calls_.push_back(ms);
        if (hook) {
            hook(ms);
        }
    }
    std::vector<unsigned> Calls() {
        const std::lock_guard lock(m_);
        return calls_;
    }
    std::function<void(unsigned)> hook;

  private:
    std::mutex m_;
    std::vector<unsigned> calls_;
};

inline constexpr std::uint32_t kSpaceStatus = serial::kMsCtsOn;  // receiver idle: CTS on
inline constexpr std::uint32_t kMarkStatus = 0;                  // carrier seen

// Plays level changes on a line, keeping the counter reading in microseconds.
class LinePlayer {
  public:
    // `inverted`: a receiver whose output is high while it sees the carrier.
    LinePlayer(FakeLine& line, std::int64_t startUs, bool inverted = false)
        : line_(line),
          now_(startUs),
          mark_(inverted ? kSpaceStatus : kMarkStatus),
          space_(inverted ? kMarkStatus : kSpaceStatus) {}

    // A mark of `us` begins now and ends with the line going back to space.
    void Mark(std::int64_t us) {
        line_.Change(mark_, now_);
        now_ += us;
        line_.Change(space_, now_);
    }
    // The space that began with the last mark's end lasts `us`; the next mark begins after it.
    void Space(std::int64_t us) { now_ += us; }

    // Leader, start space, 32 bits least significant first, and the closing short mark; the
    // space after that mark is left open. Whole microseconds, as the fake counter counts.
    void Frame(std::uint8_t address, std::uint8_t command) {
        constexpr NecTiming kWholeMicros{9000.0, 4500.0, 560.0, 560.0, 1690.0, 2250.0};
        NecEncoder encoder(kWholeMicros);
        for (const TimedPeriod& p : encoder.Nec(address, command).Periods()) {
            const auto us = static_cast<std::int64_t>(p.us);
            if (p.mark) {
                Mark(us);
            } else {
                Space(us);
            }
        }
    }
    // A repeat code `gapUs` after the last mark's end: its leader, the short space and the
    // closing mark.
    void Repeat(std::int64_t gapUs) {
        Space(gapUs);
        Mark(9000);
        Space(2250);
        Mark(560);
    }
    // A simulated key press, as the screenshots show it and the window tests play it: the frame
    // and two repeats, the first 40 ms after the frame, the second a repeat period (108 ms,
    // start to start) after the first. The held frame is not reported yet.
    void FrameAndTwoRepeats(std::uint8_t address, std::uint8_t command) {
        Frame(address, command);
        Repeat(40'000);
        Repeat(96'000);
    }
    // Ends the open space with a short one and a mark: a new bit, which reports the held frame.
    void ReportHeldFrame() {
        Space(560);
        line_.Change(mark_, now_);
    }

  private:
    FakeLine& line_;
    std::int64_t now_;
    std::uint32_t mark_;
    std::uint32_t space_;
};

}  // namespace nec::test
