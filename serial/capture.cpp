#include "serial/capture.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <string_view>

#include "serial/messages.h"

namespace nec::serial {
namespace {

// How often Stop repeats its interruption: one that lands just before the wait begins is lost.
constexpr auto kInterruptInterval = std::chrono::milliseconds(2);
constexpr auto kExitPoll = std::chrono::microseconds(100);

// A kernel IR receiver counts in microseconds: they are the capture's ticks.
constexpr std::int64_t kMicrosPerSecond = 1'000'000;

// A line of the thread's own: a fixed text and the port's name, in `line`, without allocating.
std::string_view Compose(std::array<char, kMaxEventText>& line, std::string_view text,
                         std::string_view portName) {
    const std::size_t head = std::min(text.size(), line.size());
    std::copy_n(text.begin(), head, line.begin());
    const std::size_t tail = std::min(portName.size(), line.size() - head);
    std::copy_n(portName.begin(), tail, line.begin() + static_cast<std::ptrdiff_t>(head));
    return {line.data(), head + tail};
}

void HandOverLine(CaptureOutput& output, std::string_view text, std::string_view portName) {
    std::array<char, kMaxEventText> line{};
    output.AppendLine(Compose(line, text, portName));
}

// The thread's last line and the end marker: never lost, whatever the queue holds.
void HandOverEnd(CaptureOutput& output, std::string_view text, std::string_view portName) {
    std::array<char, kMaxEventText> line{};
    output.AppendLastLine(Compose(line, text, portName));
    output.CaptureEnded();
}

// The loop for a device that times the periods itself: no clock is read, so how late this
// thread wakes changes nothing; each period is measured exactly as the line's are.
void ReadTimedPeriods(CaptureState& s, Port& port, CaptureOutput& output,
                      const std::atomic<bool>& stopRequested, std::string_view portName) {
    Period period;
    for (;;) {
        const PeriodRead read = port.ReadPeriod(period);
        // Once Stop has asked, nothing more is handed over, not even a failure.
        if (stopRequested.load(std::memory_order_acquire)) {
            return;
        }
        switch (read) {
            case PeriodRead::Interrupted:
                continue;
            case PeriodRead::Failed:
                HandOverEnd(output, text::kSignalLost, portName);
                return;
            case PeriodRead::Overflow:
                // What follows may be garbled; the decoder sorts it out at the next leader.
                HandOverLine(output, text::kReceiverOverflow, portName);
                continue;
            case PeriodRead::Period:
                break;
        }
        const bool mark = period.IsMark() != (s.InvertMask.load(std::memory_order_relaxed) != 0);
        const auto ticks = static_cast<double>(period.micros);
        output.PeriodMeasured(mark, ticks);
        if (mark) {
            MarkEnded(s, LengthOf(ticks, s.CounterFrequency));
        } else {
            SpaceEnded(s, LengthOf(ticks, s.CounterFrequency));
        }
    }
}

}  // namespace

std::uint8_t LengthOf(double ticks, double counterFrequency) {
    const double ms = ticks * 1000.0 / counterFrequency;
    // Out of the 64-bit range (or NaN) the x86 truncation yields 0x8000000000000000, whose
    // low byte is 0; say so explicitly instead of relying on an undefined conversion.
    constexpr double kLimit = 9.2e18;
    if (!(ms > -kLimit && ms < kLimit)) {
        return 0;
    }
    return static_cast<std::uint8_t>(static_cast<std::int64_t>(ms));
}

void CaptureThread(CaptureState& s, Port& port, Clock& clock, CaptureOutput& output,
                   const std::atomic<bool>& stopRequested, const std::string& portName) {
    s.CaptureForm = &output;
    s.EventMask = kEvCts;
    port.SetCtsMask(s.EventMask);
    const bool timed = port.TimesPeriods();
    const std::int64_t frequency = timed ? kMicrosPerSecond : clock.Frequency();
    s.CounterFrequency = static_cast<double>(frequency);
    if (frequency <= 0) {
        HandOverEnd(output, text::kCounterUnusable, {});
        return;
    }
    // InvertMask is left as the window set it: the check box stays the truth.
    ResetDecoder(s);
    s.SpaceStart = 0.0;
    s.MarkStart = 0.0;
    if (timed) {
        ReadTimedPeriods(s, port, output, stopRequested, portName);
        return;
    }

    for (;;) {
        const WaitResult waited = port.WaitForCtsChange(s.EventMask);
        if (waited == WaitResult::Interrupted) {
            if (stopRequested.load(std::memory_order_acquire)) {
                return;
            }
            continue;  // a stray signal: the line has not changed
        }
        bool statusRead = false;
        double now = 0.0;
        if (waited == WaitResult::Changed && port.ClockBeforeStatus()) {
            now = static_cast<double>(clock.Now());  // right after the wake-up, nothing between
            statusRead = port.ReadModemStatus(s.ModemStatus);
        } else if (waited == WaitResult::Changed) {
            statusRead = port.ReadModemStatus(s.ModemStatus);
            now = static_cast<double>(clock.Now());  // right after the status, nothing between
        }
        // Once Stop has asked, nothing more is handed over, not even a failure.
        if (stopRequested.load(std::memory_order_acquire)) {
            return;
        }
        if (!statusRead) {
            // Device gone or no modem lines: every further call would fail at once too.
            HandOverEnd(output, text::kSignalLost, portName);
            return;
        }

        const std::uint32_t invert = s.InvertMask.load(std::memory_order_relaxed);
        if ((s.ModemStatus ^ invert) != 0) {
            s.SpaceStart = now;
            const double ticks = now - s.MarkStart;
            output.PeriodMeasured(true, ticks);
            MarkEnded(s, LengthOf(ticks, s.CounterFrequency));
        } else {
            s.MarkStart = now;
            const double ticks = now - s.SpaceStart;
            output.PeriodMeasured(false, ticks);
            SpaceEnded(s, LengthOf(ticks, s.CounterFrequency));
        }
    }
}

CaptureSession::CaptureSession(std::unique_ptr<Port> port, std::string portName, CaptureState& s,
                               Clock& clock, CaptureOutput& output)
    : port_(std::move(port)), portName_(std::move(portName)) {
    thread_ = std::thread([this, &s, &clock, &output] {
        CaptureThread(s, *port_, clock, output, stopRequested_, portName_);
        exited_.store(true, std::memory_order_release);
    });
    RaiseCaptureThreadPriority(thread_);
}

CaptureSession::~CaptureSession() {
    Stop();
}

void CaptureSession::Stop() {
    if (thread_.joinable()) {
        stopRequested_.store(true, std::memory_order_release);
        while (!exited_.load(std::memory_order_acquire)) {
            port_->InterruptWait();
            // Poll finely so a prompt exit is noticed at once, re-interrupting every 2 ms.
            const auto next = std::chrono::steady_clock::now() + kInterruptInterval;
            while (!exited_.load(std::memory_order_acquire) &&
                   std::chrono::steady_clock::now() < next) {
                std::this_thread::sleep_for(kExitPoll);
            }
        }
        thread_.join();
    }
    // Only now, with the thread gone, may the port close.
    port_.reset();
}

}  // namespace nec::serial
