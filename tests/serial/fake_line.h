// A simulated serial line in virtual time: scripted status changes, a counter that only moves
// when the script or the report's pause moves it, and a recorder of what the capture hands over.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "decoder/frame_report.h"
#include "decoder/nec_decoder.h"
#include "serial/capture.h"
#include "serial/handoff.h"
#include "serial/port.h"

namespace nec::serial::testing {

// Ten ticks per microsecond, like the Windows counter.
inline constexpr std::int64_t kTicksPerUs = 10;
inline constexpr std::int64_t kFrequency = kTicksPerUs * 1'000'000;

// Counter and report pause share one virtual time.
class VirtualTime final : public Clock, public Sleeper {
  public:
    explicit VirtualTime(std::int64_t start = 0, std::int64_t frequency = kFrequency)
        : now(start), frequency_(frequency) {}
    std::int64_t Frequency() override { return frequency_; }
    std::int64_t Now() override { return now; }
    void SleepMs(unsigned ms) override {
        now += static_cast<std::int64_t>(ms) * 1000 * kTicksPerUs;
        ++pauses;
    }

    std::int64_t now;
    int pauses = 0;

  private:
    std::int64_t frequency_;
};

// At tick `at` the status word becomes `status`.
struct Edge {
    std::int64_t at;
    std::uint32_t status;
};

// Builds a line waveform period by period. A mark is the status word markStatus, a space
// spaceStatus; each period adds the edge that begins it.
class Waveform {
  public:
    Waveform(std::int64_t start, std::uint32_t markStatus, std::uint32_t spaceStatus)
        : t_(start), mark_(markStatus), space_(spaceStatus) {}

    Waveform& Mark(double us) { return Add(mark_, us); }
    Waveform& Space(double us) { return Add(space_, us); }
    // A wake-up that finds the line as it already is (it changed twice, or another line moved).
    Waveform& Same(std::uint32_t status, double us) { return Add(status, us); }

    // Leader, start space, 32 bits LSB first (address, ~address, command, ~command), final
    // burst. Raw bytes, so invalid frames can be made too.
    Waveform& Frame(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
        Mark(9000).Space(4500);
        for (const std::uint8_t byte : {b0, b1, b2, b3}) {
            for (int bit = 0; bit < 8; ++bit) {
                Mark(562.5).Space(((byte >> bit) & 1U) != 0 ? 1687.5 : 562.5);
            }
        }
        return Mark(562.5);
    }
    Waveform& Nec(std::uint8_t address, std::uint8_t command) {
        return Frame(address, static_cast<std::uint8_t>(~address), command,
                     static_cast<std::uint8_t>(~command));
    }
    Waveform& Repeat() { return Mark(9000).Space(2250).Mark(562.5); }

    // Ends the last period with one more edge.
    std::vector<Edge> Edges() {
        std::vector<Edge> out = edges_;
        out.push_back({t_, out.empty() || out.back().status == mark_ ? space_ : mark_});
        return out;
    }
    [[nodiscard]] std::int64_t Now() const { return t_; }

  private:
    Waveform& Add(std::uint32_t status, double us) {
        edges_.push_back({t_, status});
        t_ += static_cast<std::int64_t>(us * kTicksPerUs);
        return *this;
    }

    std::int64_t t_;
    std::uint32_t mark_;
    std::uint32_t space_;
    std::vector<Edge> edges_;
};

// What the port does when the script runs out: set the stop flag, fail the wait or the status
// read, or block (in real time) until InterruptWait.
enum class ScriptEnd { Stop, FailWait, FailStatus, Block };

// Plays edges in virtual time. A wait returns at once when the line changed since the last
// wake-up (during a report's pause, say); otherwise time jumps to the next edge.
class ScriptedPort final : public Port {
  public:
    ScriptedPort(VirtualTime& time, std::vector<Edge> edges, std::atomic<bool>& stop,
                 ScriptEnd end = ScriptEnd::Stop, std::uint32_t initialStatus = 0)
        : time_(time), edges_(std::move(edges)), stop_(stop), end_(end), level_(initialStatus) {}

    bool SetCtsMask(std::uint32_t mask) override {
        maskSet = mask;
        return true;
    }

    WaitResult WaitForCtsChange(std::uint32_t& events) override {
        ++waits;
        if (onWait) {
            onWait(waits);
        }
        if (next_ < edges_.size() && edges_[next_].at <= time_.now) {
            while (next_ < edges_.size() && edges_[next_].at <= time_.now) {
                level_ = edges_[next_++].status;
            }
        } else if (next_ < edges_.size()) {
            time_.now = edges_[next_].at;
            level_ = edges_[next_++].status;
        } else if (end_ == ScriptEnd::Stop) {
            stop_.store(true);
            return WaitResult::Interrupted;
        } else if (end_ == ScriptEnd::FailWait) {
            return WaitResult::Failed;
        } else if (end_ == ScriptEnd::Block) {
            if (blocked != nullptr) {
                blocked->store(true);
            }
            while (!interrupted_.exchange(false)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return WaitResult::Interrupted;
        } else {
            failStatus_ = true;
        }
        events = kEvCts;
        return WaitResult::Changed;
    }

    bool ReadModemStatus(std::uint32_t& status) override {
        ++statusReads;
        if (failStatus_) {
            return false;
        }
        status = level_;
        return true;
    }

    void InterruptWait() override { interrupted_ = true; }

    std::uint32_t maskSet = 0;
    int waits = 0;
    int statusReads = 0;
    std::function<void(int)> onWait;       // called at the start of every wait with its number
    std::atomic<bool>* blocked = nullptr;  // ScriptEnd::Block: set once the script has played

  private:
    VirtualTime& time_;
    std::vector<Edge> edges_;
    std::size_t next_ = 0;
    std::atomic<bool>& stop_;
    ScriptEnd end_;
    std::uint32_t level_;
    bool failStatus_ = false;
    std::atomic<bool> interrupted_{false};
};

struct MeasuredPeriod {
    bool mark;
    double ticks;
};

// Everything handed over, in order; measured periods apart. Single-threaded use only.
class RecordingOutput final : public CaptureOutput {
  public:
    struct Event {
        CaptureEvent::Kind kind;
        std::string text;
        std::vector<DrawOp> ops;
        friend bool operator==(const Event&, const Event&) = default;
    };

    void AppendLine(std::string_view line) override {
        events.push_back({CaptureEvent::Kind::Line, std::string(line), {}});
    }
    void Draw(const Drawing& drawing) override {
        events.push_back(
            {CaptureEvent::Kind::Drawing,
             {},
             std::vector<DrawOp>(drawing.ops.begin(), drawing.ops.begin() + drawing.count)});
    }
    void CaptureEnded() override { events.push_back({CaptureEvent::Kind::Ended, {}, {}}); }
    void PeriodMeasured(bool mark, double ticks) override { periods.push_back({mark, ticks}); }

    [[nodiscard]] std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (const Event& e : events) {
            if (e.kind == CaptureEvent::Kind::Line) {
                lines.push_back(e.text);
            }
        }
        return lines;
    }

    std::vector<Event> events;
    std::vector<MeasuredPeriod> periods;
};

}  // namespace nec::serial::testing
