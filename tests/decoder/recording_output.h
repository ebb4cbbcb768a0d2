// Fakes for the decoder's outputs: a sink that keeps every line and drawing in order, and a
// sleeper that notes each pause instead of sleeping.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "decoder/drawing.h"
#include "decoder/nec_decoder.h"
#include "decoder/output.h"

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

// The lengths an ideal NEC transmitter produces for one frame: leader, start space and 32
// bits (a short mark and a space each), least significant bit first. The final burst is not
// included, since what follows it differs between uses.
inline std::vector<Ended> EncodeFrame(const FrameBytesArray& bytes, std::uint8_t leader = 9) {
    std::vector<Ended> out{{Period::Mark, leader}, {Period::Space, kStartSpace}};
    for (std::uint8_t byte : bytes) {
        for (int bit = 0; bit < 8; ++bit) {
            out.push_back({Period::Mark, 0});
            out.push_back({Period::Space, static_cast<std::uint8_t>((byte >> bit) & 1U)});
        }
    }
    return out;
}

inline FrameBytesArray NecBytes(std::uint8_t address, std::uint8_t command) {
    return {address, static_cast<std::uint8_t>(~address), command,
            static_cast<std::uint8_t>(~command)};
}

}  // namespace nec::test
