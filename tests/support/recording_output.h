// Recorders of what the decoder and the capture hand over, and the decoder-side helpers built
// on them: a sink that keeps every line and drawing in order, a sleeper that notes each pause
// instead of sleeping, and the lengths of a frame as the decoder is fed them.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "decoder/drawing.h"
#include "decoder/nec_decoder.h"
#include "decoder/output.h"
#include "serial/capture_queue.h"
#include "tests/support/nec_waveform.h"

namespace nec::test {

class RecordingSink final : public OutputSink {
  public:
    void AppendLine(std::string_view line) override {
        lines.emplace_back(line);
        events.emplace_back("line");
    }
    void Draw(const Drawing& drawing) override {
        drawings.push_back(drawing);
        events.emplace_back("draw");
    }
    void FrameCompleted(const FrameBytesArray& bytes) override { frames.push_back(bytes); }

    std::vector<std::string> lines;
    std::vector<Drawing> drawings;
    std::vector<FrameBytesArray> frames;
    // "line" and "draw" in the order the sink saw them.
    std::vector<std::string> events;
};

class RecordingSleeper final : public Sleeper {
  public:
    void SleepMs(unsigned ms) override { pauses.push_back(ms); }
    std::vector<unsigned> pauses;
};

// A decoder state wired to recording fakes, as a capture leaves it right after it starts.
struct DecoderFixture {
    DecoderFixture() {
        state.CaptureForm = &sink;
        state.ReportPause = &sleeper;
    }
    DecoderFixture(const DecoderFixture&) = delete;
    DecoderFixture& operator=(const DecoderFixture&) = delete;
    ~DecoderFixture() = default;

    RecordingSink sink;
    RecordingSleeper sleeper;
    CaptureState state;
};

enum class Period : std::uint8_t { Mark, Space };

struct Ended {
    Period kind;
    std::uint8_t length;
    friend bool operator==(const Ended&, const Ended&) = default;
};

inline void Feed(CaptureState& s, Ended e) {
    if (e.kind == Period::Mark) {
        MarkEnded(s, e.length);
    } else {
        SpaceEnded(s, e.length);
    }
}

inline void Feed(CaptureState& s, const std::vector<Ended>& periods) {
    for (const Ended& e : periods) {
        Feed(s, e);
    }
}

// The lengths the capture would measure for these periods.
inline std::vector<Ended> Lengths(const std::vector<TimedPeriod>& periods) {
    std::vector<Ended> out;
    out.reserve(periods.size());
    for (const TimedPeriod& p : periods) {
        out.push_back({p.mark ? Period::Mark : Period::Space, LengthMs(p.us)});
    }
    return out;
}

// The lengths of one frame at nominal timing, with a leader of the given length: leader, start
// space and 32 bits. The final burst is left out, since what follows it differs between uses.
inline std::vector<Ended> EncodeFrame(const FrameBytesArray& bytes, std::uint8_t leader = 9) {
    NecTiming timing;
    timing.leaderMark = leader * 1000.0 + 500.0;
    std::vector<Ended> out = Lengths(NecEncoder(timing).Frame(bytes).Periods());
    out.pop_back();
    return out;
}

struct MeasuredPeriod {
    bool mark;
    double ticks;
    friend bool operator==(const MeasuredPeriod&, const MeasuredPeriod&) = default;
    friend std::ostream& operator<<(std::ostream& out, const MeasuredPeriod& p) {
        return out << (p.mark ? "mark of " : "space of ") << p.ticks << " ticks";
    }
};

// Everything the capture hands over, in order; measured periods apart. Single-threaded use
// only.
class RecordingOutput final : public serial::CaptureOutput {
  public:
    struct Event {
        serial::CaptureEvent::Kind kind;
        std::string text;
        std::vector<DrawOp> ops;
        friend bool operator==(const Event&, const Event&) = default;
    };

    void AppendLine(std::string_view line) override {
        events.push_back({serial::CaptureEvent::Kind::Line, std::string(line), {}});
    }
    void Draw(const Drawing& drawing) override {
        events.push_back(
            {serial::CaptureEvent::Kind::Drawing,
             {},
             std::vector<DrawOp>(drawing.ops.begin(), drawing.ops.begin() + drawing.count)});
    }
    void CaptureEnded() override { events.push_back({serial::CaptureEvent::Kind::Ended, {}, {}}); }
    void PeriodMeasured(bool mark, double ticks) override { periods.push_back({mark, ticks}); }

    [[nodiscard]] std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (const Event& e : events) {
            if (e.kind == serial::CaptureEvent::Kind::Line) {
                lines.push_back(e.text);
            }
        }
        return lines;
    }

    std::vector<Event> events;
    std::vector<MeasuredPeriod> periods;
};

}  // namespace nec::test
