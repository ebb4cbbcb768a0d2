#include "tools/nec_decode/live.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "serial/capture.h"
#include "serial/handoff.h"
#include "serial/messages.h"
#include "tools/nec_decode/replay.h"
#include "tools/nec_decode/wake_and_stop.h"

namespace nec::tool {
namespace {

// The capture queue is the one road from the capture thread, so frame listings and recorded
// periods ride it as lines too, tagged with a control byte no log line starts with. That keeps
// them in order with the log and keeps the capture side free of allocation.
constexpr char kFrameTag = '\x01';   // then the four frame bytes
constexpr char kPeriodTag = '\x02';  // then 1 (mark) or 0, then the length in ticks (double)

// Enough to keep the capture going while the terminal or the PNG export is slow.
constexpr std::size_t kQueueCapacity = 2048;

constexpr std::uint8_t kInvertCts = 16;

class LiveOutput final : public serial::CaptureOutput, public serial::PeriodObserver {
  public:
    LiveOutput(serial::CaptureQueue& queue, bool frames) : queue_(queue), frames_(frames) {}

    void AppendLine(std::string_view line) override { queue_.AppendLine(line); }
    void Draw(const Drawing& drawing) override { queue_.Draw(drawing); }
    void CaptureEnded() override { queue_.CaptureEnded(); }
    void FrameCompleted(const FrameBytesArray& bytes) override {
        if (frames_) {
            std::array<char, 1 + 4> tagged{kFrameTag};
            std::memcpy(&tagged[1], bytes.data(), bytes.size());
            queue_.AppendLine({tagged.data(), tagged.size()});
        }
    }
    void PeriodMeasured(bool mark, double ticks) override {
        std::array<char, 2 + sizeof(double)> tagged{kPeriodTag, mark ? '\1' : '\0'};
        std::memcpy(&tagged[2], &ticks, sizeof ticks);
        queue_.AppendLine({tagged.data(), tagged.size()});
    }

  private:
    serial::CaptureQueue& queue_;
    bool frames_;
};

void PrintError(std::FILE* err, std::string_view message) {
    std::fprintf(err, "nec-decode: %.*s\n", static_cast<int>(message.size()), message.data());
}

bool WriteLine(std::FILE* out, std::string_view line) {
    return std::fwrite(line.data(), 1, line.size(), out) == line.size() &&
           std::fputc('\n', out) != EOF;
}

// Applies what the capture handed over, on the main thread.
class Consumer {
  public:
    Consumer(const LiveOptions& options, std::FILE* out, std::FILE* record, double frequency)
        : sink_([out](std::string_view line) { return WriteLine(out, line); },
                ReplayOptions{options.pngDir, options.frames}),
          record_(record),
          frequency_(frequency) {}

    void Apply(const serial::CaptureEvent& e) {
        switch (e.kind) {
            case serial::CaptureEvent::Kind::Line:
                ApplyLine(e.Text());
                break;
            case serial::CaptureEvent::Kind::Drawing: {
                Drawing drawing;
                std::copy_n(e.ops.begin(), e.count, drawing.ops.begin());
                drawing.count = e.count;
                sink_.Draw(drawing);
                break;
            }
            case serial::CaptureEvent::Kind::Ended:
                ended_ = true;
                break;
        }
    }

    void Line(std::string_view line) { sink_.AppendLine(line); }
    [[nodiscard]] bool Ended() const { return ended_; }
    [[nodiscard]] const std::string& Error() const {
        return sink_.Error().empty() ? recordError_ : sink_.Error();
    }

  private:
    void ApplyLine(std::string_view text) {
        if (text.size() == 5 && text[0] == kFrameTag) {
            FrameBytesArray bytes{};
            std::memcpy(bytes.data(), &text[1], bytes.size());
            sink_.FrameCompleted(bytes);
        } else if (text.size() == 2 + sizeof(double) && text[0] == kPeriodTag) {
            double ticks = 0.0;
            std::memcpy(&ticks, &text[2], sizeof ticks);
            Record(text[1] != 0, ticks);
        } else {
            sink_.AppendLine(text);
        }
    }

    // mode2 counts whole microseconds; truncating here and milliseconds in the replay gives
    // the lengths the capture measured.
    void Record(bool mark, double ticks) {
        if (record_ == nullptr || !recordError_.empty()) {
            return;
        }
        const double us = ticks * 1e6 / frequency_;
        const auto whole = us > 0.0 && us < 1.8e19 ? static_cast<unsigned long long>(us) : 0ULL;
        if (std::fprintf(record_, "%s %llu\n", mark ? "pulse" : "space", whole) < 0) {
            recordError_ = "cannot write the recording";
        }
    }

    ToolSink sink_;
    std::FILE* record_;
    double frequency_;
    bool ended_ = false;
    std::string recordError_;
};

}  // namespace

int RunLive(const LiveOptions& options, const LiveEnvironment& env) {
    if (!options.pngDir.empty()) {
        std::error_code ec;
        if (!std::filesystem::is_directory(options.pngDir, ec)) {
            PrintError(env.err, options.pngDir + ": not an existing folder (--png-dir)");
            return 2;
        }
    }
    std::FILE* record = nullptr;
    if (!options.record.empty()) {
        record = std::fopen(options.record.c_str(), "w");
        if (record == nullptr) {
            PrintError(env.err, options.record + ": cannot write: " + std::strerror(errno));
            return 2;
        }
    }
    const auto closeRecord = [&record]() {
        const bool ok = record == nullptr || std::fclose(record) == 0;
        record = nullptr;
        return ok;
    };

    WakeAndStop waker;
    if (!waker.Ok()) {
        PrintError(env.err, "cannot set up the wake-up and signal handling");
        closeRecord();
        return 2;
    }

    serial::OpenResult opened = env.opener.Open(options.port);
    if (opened.port == nullptr) {
        const std::string line = serial::text::StartOpenErrorLine(opened, options.port);
        // The window's own line where it has one, word for word.
        if (line.empty()) {
            PrintError(env.err, options.port + ": cannot open (system error " +
                                    std::to_string(opened.systemCode) + ")");
        } else {
            std::fprintf(env.err, "%s\n", line.c_str());
        }
        closeRecord();
        return 1;
    }

    Consumer consumer(options, env.out, record, static_cast<double>(env.clock.Frequency()));
    consumer.Line(std::string(serial::text::kStarted) + options.port);
    std::fflush(env.out);

    serial::CaptureQueue queue(kQueueCapacity, waker);
    LiveOutput output(queue, options.frames);
    CaptureState state;
    state.InvertMask = options.invert ? kInvertCts : 0;
    state.ReportPause = &env.reportPause;
    serial::CaptureSession session(std::move(opened.port), options.port, state, env.clock, output,
                                   record != nullptr ? &output : nullptr);

    const auto drain = [&] {
        queue.Drain([&](const serial::CaptureEvent& e) { consumer.Apply(e); });
        std::fflush(env.out);
    };
    bool stopAsked = false;
    while (!stopAsked && !consumer.Ended() && consumer.Error().empty()) {
        stopAsked = waker.Wait();
        drain();
    }
    session.Stop();
    drain();  // whatever the capture handed over before it stopped
    if (const std::uint64_t lost = queue.TakeLost(); lost > 0) {
        consumer.Line(std::string(serial::text::kEventsLost) + std::to_string(lost));
    }
    if (!consumer.Ended()) {
        consumer.Line(std::string(serial::text::kStopped) + options.port);
    }
    std::fflush(env.out);

    std::string error = consumer.Error();
    if (!closeRecord() && error.empty()) {
        error = "cannot write the recording";
    }
    if (!error.empty()) {
        PrintError(env.err, error);
        return 2;
    }
    return consumer.Ended() ? 1 : 0;
}

int RunLive(const LiveOptions& options) {
    const auto opener = serial::MakeSystemPortOpener();
    SystemSleeper sleeper;
    return RunLive(options, {*opener, serial::SystemClock(), sleeper, stdout, stderr});
}

}  // namespace nec::tool
