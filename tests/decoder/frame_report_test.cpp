#include "decoder/frame_report.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/recording_output.h"

namespace nec::test {
namespace {

// Fields the report must leave as they were, whatever the frame holds.
struct Untouched {
    std::uint8_t LastDuration;
    std::uint8_t MarkCount;
    std::array<std::uint8_t, kTablePositions> MarkTable;
    std::array<std::uint8_t, kTablePositions> SpaceTable;
    std::int32_t BitCount;
    FrameBytesArray FrameBytes;

    explicit Untouched(const CaptureState& s)
        : LastDuration(s.LastDuration),
          MarkCount(s.MarkCount),
          MarkTable(s.MarkTable),
          SpaceTable(s.SpaceTable),
          BitCount(s.BitCount),
          FrameBytes(s.FrameBytes) {}
    bool operator==(const Untouched&) const = default;
};

// A state as the decoder leaves it with a frame held, but with counts and tables that no
// report should care about.
void PrepareHeld(CaptureState& s, const FrameBytesArray& bytes) {
    for (std::size_t i = 0; i < kTablePositions; ++i) {
        s.MarkTable.at(i) = static_cast<std::uint8_t>(i % 2 == 0 ? 0 : 9);
        s.SpaceTable.at(i) = static_cast<std::uint8_t>(i % 3);
    }
    s.LastDuration = 1;
    s.MarkCount = 9;
    s.SpaceCount = 17;
    s.BitCount = kFrameBits;
    s.FrameBytes = bytes;
    s.DiagramX = 1234;
}

struct ComplementCase {
    FrameBytesArray bytes{};
    std::optional<std::string> line;  // nullopt: the frame fails the check
};

TEST(ReportFrame, ComplementCheck) {
    const ComplementCase cases[] = {
        {{0x00, 0xFF, 0x45, 0xBA}, "Адрес: 00 Команда:45"},
        {{0x04, 0xFB, 0x1A, 0xE5}, "Адрес: 04 Команда:1A"},
        {{0x04, 0xFB, 0x0F, 0xF0}, "Адрес: 04 Команда:0F"},
        {{0xFF, 0x00, 0x08, 0xF7}, "Адрес: FF Команда:08"},
        {{0x5A, 0xA5, 0xFF, 0x00}, "Адрес: 5A Команда:FF"},
        {{0x04, 0xFC, 0x08, 0xF7}, std::nullopt},  // 16-bit address
        {{0x04, 0xFB, 0x08, 0xF8}, std::nullopt},  // command complement wrong
        {{0x04, 0xFB, 0xF7, 0x08}, "Адрес: 04 Команда:F7"},
        {{0xFB, 0x04, 0x08, 0xF7}, "Адрес: FB Команда:08"},
        {{0x04, 0x04, 0x08, 0x08}, std::nullopt},  // bytes repeated, not inverted
        {{0x00, 0x00, 0x00, 0x00}, std::nullopt},
        {{0xFF, 0xFF, 0xFF, 0xFF}, std::nullopt},
        {{0x04, 0xFB, 0x08, 0x00}, std::nullopt},
        {{0x04, 0x00, 0x08, 0xF7}, std::nullopt},
    };
    for (const ComplementCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(AddressComplementHolds(c.bytes) && CommandComplementHolds(c.bytes),
                  c.line.has_value());

        DecoderFixture f;
        CaptureState& s = f.state;
        PrepareHeld(s, c.bytes);
        const Untouched before(s);

        ReportFrame(s);

        EXPECT_EQ(Untouched(s), before);
        EXPECT_EQ(f.sleeper.pauses, std::vector<unsigned>{50});
        if (c.line) {
            EXPECT_EQ(f.sink.lines, std::vector<std::string>{*c.line});
            EXPECT_EQ(f.sink.drawings.size(), 1U);
            EXPECT_EQ(f.sink.events, (std::vector<std::string>{"line", "draw"}));
            EXPECT_EQ(s.SpaceCount, 0);
        } else {
            EXPECT_TRUE(f.sink.events.empty());
            EXPECT_EQ(s.SpaceCount, 17);
            EXPECT_EQ(s.DiagramX, 1234);
        }
    }
}

TEST(ReportFrame, FailedFrameLeavesThePreviousDiagram) {
    DecoderFixture f;
    CaptureState& s = f.state;
    PrepareHeld(s, {0x10, 0xEF, 0x20, 0xDF});
    ReportFrame(s);
    ASSERT_EQ(f.sink.drawings.size(), 1U);

    s.FrameBytes = {0x10, 0xEF, 0x20, 0x20};
    s.MarkTable.fill(9);  // would draw differently, were it drawn
    s.SpaceCount = 5;
    ReportFrame(s);

    EXPECT_EQ(f.sink.drawings.size(), 1U);
    EXPECT_EQ(f.sink.lines.size(), 1U);
    EXPECT_EQ(s.SpaceCount, 5);
    EXPECT_EQ(f.sleeper.pauses, (std::vector<unsigned>{50, 50}));
}

// A sink whose diagram nobody looks at, as the replay without --png-dir.
class BlindSink final : public OutputSink {
  public:
    void AppendLine(std::string_view line) override { lines.emplace_back(line); }
    void Draw(const Drawing& /*drawing*/) override { ++draws; }
    [[nodiscard]] bool ShowsDiagram() const override { return false; }
    void FrameReported() override { ++reported; }

    std::vector<std::string> lines;
    int draws = 0;
    int reported = 0;
};

TEST(ReportFrame, LeavesOutTheDrawingNobodyShowsButEndsInTheSameState) {
    const auto allShort = [](CaptureState& s) {
        s.MarkTable.fill(0);
        s.SpaceTable.fill(1);
    };
    const auto asPrepared = [](CaptureState& /*s*/) {};
    for (const FrameBytesArray bytes :
         {FrameBytesArray{0x00, 0xFF, 0x45, 0xBA}, FrameBytesArray{0x04, 0xFB, 0x08, 0xF8}}) {
        for (const auto& tables : {+asPrepared, +allShort}) {
            SCOPED_TRACE(testing::PrintToString(bytes));
            DecoderFixture shown;
            PrepareHeld(shown.state, bytes);
            tables(shown.state);
            ReportFrame(shown.state);

            BlindSink blind;
            RecordingSleeper sleeper;
            CaptureState s;
            s.CaptureForm = &blind;
            s.ReportPause = &sleeper;
            PrepareHeld(s, bytes);
            tables(s);
            ReportFrame(s);

            EXPECT_EQ(blind.lines, shown.sink.lines);
            EXPECT_EQ(blind.draws, 0);
            EXPECT_EQ(blind.reported, static_cast<int>(shown.sink.drawings.size()));
            EXPECT_EQ(s.DiagramX, shown.state.DiagramX);
            EXPECT_EQ(s.SpaceCount, shown.state.SpaceCount);
            EXPECT_EQ(Untouched(s), Untouched(shown.state));
            EXPECT_EQ(sleeper.pauses, shown.sleeper.pauses);
        }
    }
}

TEST(ReportFrame, ActsOnlyWithThirtyTwoBits) {
    // 288 has 32 in its low byte: the whole count must be compared.
    for (std::int32_t bits : {0, 1, 16, 31, 33, 64, 288, -32}) {
        SCOPED_TRACE("BitCount " + std::to_string(bits));
        DecoderFixture f;
        CaptureState& s = f.state;
        PrepareHeld(s, {0x00, 0xFF, 0x45, 0xBA});
        s.BitCount = bits;
        const Untouched before(s);

        ReportFrame(s);

        EXPECT_EQ(Untouched(s), before);
        EXPECT_EQ(s.SpaceCount, 17);
        EXPECT_EQ(s.DiagramX, 1234);
        EXPECT_TRUE(f.sink.events.empty());
        EXPECT_TRUE(f.sleeper.pauses.empty());
    }
}

}  // namespace
}  // namespace nec::test
