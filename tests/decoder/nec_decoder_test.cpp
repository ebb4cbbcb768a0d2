#include "decoder/nec_decoder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/recording_output.h"

namespace nec::test {
namespace {

using Table = std::array<std::uint8_t, kTablePositions>;

// ---------------------------------------------------------------------------------------------
// One NEC frame for address 04, command 08 and one repeat code, fed call by call to a decoder
// whose capture has just started.

struct TraceStep {
    int step;
    Period kind;
    std::uint8_t length;
    int position;  // table position written with `length`; 0 when nothing is stored
    std::uint8_t mark_count;
    std::uint8_t space_count;
    int bit_count;
};

std::vector<TraceStep> WorkedTrace() {
    constexpr auto M = Period::Mark;
    constexpr auto S = Period::Space;
    std::vector<TraceStep> steps{
        {1, S, 37, 1, 0, 1, 0},                         // idle line before the frame
        {2, M, 9, 1, 1, 1, 0},                          // leader restarts the mark count
        {3, S, 4, 1, 1, 1, 0},                          // frame start restarts the space count
        {4, M, 0, 2, 2, 1, 0},                          // burst of bit 1
        {5, S, 0, 2, 2, 2, 1},                          // address bit 0 = 0
        {6, M, 0, 3, 3, 2, 1},  {7, S, 0, 3, 3, 3, 2},  // address bit 1 = 0
        {8, M, 0, 4, 4, 3, 2},  {9, S, 1, 4, 4, 4, 3},  // address bit 2 = 1
    };
    // Steps 10 to 67: the remaining 29 bits of 04 FB 08 F7, a short mark and a space each.
    constexpr std::array<std::uint8_t, 4> kBytes{0x04, 0xFB, 0x08, 0xF7};
    int step = 10;
    for (int bit = 4; bit <= 32; ++bit) {
        const auto pos = static_cast<std::uint8_t>(bit + 1);
        const auto value = static_cast<std::uint8_t>(
            (kBytes.at(static_cast<std::size_t>((bit - 1) / 8)) >> ((bit - 1) % 8)) & 1U);
        steps.push_back({step++, M, 0, pos, pos, static_cast<std::uint8_t>(pos - 1), bit - 1});
        steps.push_back({step++, S, value, pos, pos, pos, bit});
    }
    const std::vector<TraceStep> tail{
        {68, M, 0, 1, 1, 33, 32},  // final burst: mark count was 33, restarts
        {69, S, 39, 1, 1, 1, 32},  // gap before the repeat code: space count was 33
        {70, M, 9, 1, 1, 1, 32},   // repeat-code burst
        {71, S, 2, 0, 1, 1, 32},   // repeat-code space: not stored, repeat line
        {72, M, 0, 2, 2, 1, 32},   // final burst of the repeat code
    };
    steps.insert(steps.end(), tail.begin(), tail.end());
    return steps;
}

TEST(WorkedTrace, AddressFourCommandEightThenOneRepeat) {
    DecoderFixture f;
    CaptureState& s = f.state;
    ResetDecoder(s);

    const std::vector<TraceStep> steps = WorkedTrace();
    ASSERT_EQ(steps.size(), 72U);
    for (const TraceStep& t : steps) {
        SCOPED_TRACE("step " + std::to_string(t.step));
        ASSERT_EQ(t.step, &t - steps.data() + 1);

        Table expected_marks = s.MarkTable;
        Table expected_spaces = s.SpaceTable;
        if (t.position != 0) {
            Table& written = t.kind == Period::Mark ? expected_marks : expected_spaces;
            written.at(static_cast<std::size_t>(t.position - 1)) = t.length;
        }

        Feed(s, {t.kind, t.length});

        EXPECT_EQ(s.LastDuration, t.length);
        EXPECT_EQ(s.MarkTable, expected_marks);
        EXPECT_EQ(s.SpaceTable, expected_spaces);
        EXPECT_EQ(s.MarkCount, t.mark_count);
        EXPECT_EQ(s.SpaceCount, t.space_count);
        EXPECT_EQ(s.BitCount, t.bit_count);

        // The frame bytes fill up one after another.
        switch (t.step) {
            case 5:
            case 7:
                EXPECT_EQ(s.FrameBytes[0] & 0x80U, 0U);
                break;
            case 9:
                EXPECT_EQ(s.FrameBytes[0] & 0x80U, 0x80U);
                break;
            case 19:
                EXPECT_EQ(s.FrameBytes[0], 0x04);
                break;
            case 35:
                EXPECT_EQ(s.FrameBytes[1], 0xFB);
                break;
            case 51:
                EXPECT_EQ(s.FrameBytes[2], 0x08);
                break;
            case 67:
                EXPECT_EQ(s.FrameBytes, (FrameBytesArray{0x04, 0xFB, 0x08, 0xF7}));
                break;
            default:
                break;
        }
        // Only the repeat code writes anything.
        EXPECT_EQ(f.sink.lines.size(), t.step >= 71 ? 1U : 0U);
    }

    EXPECT_EQ(f.sink.lines, std::vector<std::string>{"Адрес: 04 Команда:08 REPEAT"});
    EXPECT_TRUE(f.sink.drawings.empty());
    EXPECT_TRUE(f.sleeper.pauses.empty());
}

// ---------------------------------------------------------------------------------------------
// Spaces of length 2.

// Leaves the decoder holding a complete frame and its final burst.
void HoldFrame(CaptureState& s, const FrameBytesArray& bytes) {
    Feed(s, EncodeFrame(bytes));
    MarkEnded(s, 0);
    ASSERT_EQ(s.BitCount, 32);
}

struct RepeatSpaceCase {
    const char* name;
    int data_bits;  // fed after a frame start; 32 leaves a frame held
    std::size_t lines;
};

TEST(RepeatSpace, IsNeverStoredAndLogsOnlyWhileAFrameIsHeld) {
    const RepeatSpaceCase cases[] = {
        {"empty", 0, 0},
        {"partial", 13, 0},
        {"held", 32, 1},
    };
    for (const RepeatSpaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        DecoderFixture f;
        CaptureState& s = f.state;
        SpaceEnded(s, 50);
        SpaceEnded(s, kStartSpace);
        for (int i = 0; i < c.data_bits; ++i) {
            MarkEnded(s, 0);
            SpaceEnded(s, static_cast<std::uint8_t>(i % 3 == 0 ? 1 : 0));
        }
        // Final burst and the gap before the repeat code, as a remote sends them.
        MarkEnded(s, 0);
        SpaceEnded(s, 39);
        MarkEnded(s, 9);
        const std::uint8_t space_count = s.SpaceCount;
        const Table spaces = s.SpaceTable;
        const Table marks = s.MarkTable;
        const std::uint8_t mark_count = s.MarkCount;
        const std::int32_t bits = s.BitCount;
        const FrameBytesArray bytes = s.FrameBytes;

        SpaceEnded(s, kRepeatSpace);

        EXPECT_EQ(s.SpaceCount, space_count);
        EXPECT_EQ(s.SpaceTable, spaces);
        EXPECT_EQ(s.MarkCount, mark_count);
        EXPECT_EQ(s.MarkTable, marks);
        EXPECT_EQ(s.BitCount, bits);
        EXPECT_EQ(s.FrameBytes, bytes);
        EXPECT_EQ(s.LastDuration, kRepeatSpace);
        EXPECT_EQ(f.sink.lines.size(), c.lines);
        EXPECT_TRUE(f.sink.drawings.empty());
        EXPECT_TRUE(f.sleeper.pauses.empty());
    }
}

TEST(RepeatSpace, RestartsAFullSpaceCountWithoutStoring) {
    DecoderFixture f;
    CaptureState& s = f.state;
    for (int i = 0; i < 33; ++i) {
        SpaceEnded(s, static_cast<std::uint8_t>(20 + i));
    }
    ASSERT_EQ(s.SpaceCount, 33);
    const Table spaces = s.SpaceTable;

    SpaceEnded(s, kRepeatSpace);
    EXPECT_EQ(s.SpaceCount, 0);
    EXPECT_EQ(s.SpaceTable, spaces);

    SpaceEnded(s, 99);
    EXPECT_EQ(s.SpaceCount, 1);
    EXPECT_EQ(s.SpaceTable[0], 99);
    EXPECT_EQ(s.SpaceTable[1], 21);  // a restart keeps the older entries
}

TEST(RepeatSpace, ThreeRepeatCodesGiveThreeIdenticalLines) {
    DecoderFixture f;
    CaptureState& s = f.state;
    HoldFrame(s, NecBytes(0xA7, 0x3C));
    for (std::uint8_t gap : {39, 96, 96}) {
        Feed(s, {{Period::Space, gap},
                 {Period::Mark, 9},
                 {Period::Space, kRepeatSpace},
                 {Period::Mark, 0}});
    }
    const std::string line = "Адрес: A7 Команда:3C REPEAT";
    EXPECT_EQ(f.sink.lines, (std::vector<std::string>{line, line, line}));
    EXPECT_TRUE(f.sink.drawings.empty());
    EXPECT_TRUE(f.sleeper.pauses.empty());
    EXPECT_EQ(s.BitCount, 32);
}

TEST(RepeatSpace, LineTakesAddressAndCommandWithoutCheckingComplements) {
    DecoderFixture f;
    CaptureState& s = f.state;
    HoldFrame(s, {0x04, 0x00, 0x08, 0x00});
    SpaceEnded(s, kRepeatSpace);
    EXPECT_EQ(f.sink.lines, std::vector<std::string>{"Адрес: 04 Команда:08 REPEAT"});
}

// ---------------------------------------------------------------------------------------------
// Marks.

TEST(MarkTable, LeaderLengthsRestartAtPositionOne) {
    struct Case {
        std::uint8_t length;
        std::uint8_t count_after;  // from a count of 5
    };
    const Case cases[] = {
        {0, 6},  {1, 6},   {6, 6},
        {7, 1},  {8, 1},   {9, 1},
        {10, 1}, {11, 6},  {4, 6},
        {2, 6},  {255, 6}, {static_cast<std::uint8_t>(265 % 256), 1},  // a 265 ms mark wraps to 9
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mark " + std::to_string(c.length));
        DecoderFixture f;
        CaptureState& s = f.state;
        for (std::uint8_t v : {30, 31, 32, 33, 34}) {
            MarkEnded(s, v);
        }
        const Table before = s.MarkTable;

        MarkEnded(s, c.length);

        EXPECT_EQ(s.MarkCount, c.count_after);
        Table expected = before;
        expected.at(c.count_after - 1U) = c.length;
        EXPECT_EQ(s.MarkTable, expected);
        EXPECT_EQ(s.LastDuration, c.length);
        EXPECT_EQ(s.BitCount, 0);
        EXPECT_EQ(s.SpaceCount, 0);
        EXPECT_TRUE(f.sink.lines.empty());
    }
}

// ---------------------------------------------------------------------------------------------
// Counts wrap after 33 entries.

TEST(TableWrap, ThirtyFourthEntryGoesToPositionOne) {
    struct Case {
        const char* name;
        Period kind;
        std::uint8_t restart;  // leader mark or frame start
        std::uint8_t filler;   // a length without meaning
    };
    const Case cases[] = {
        {"marks", Period::Mark, 9, 3},
        {"spaces", Period::Space, kStartSpace, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecoderFixture f;
        CaptureState& s = f.state;
        const auto& table = c.kind == Period::Mark ? s.MarkTable : s.SpaceTable;
        const auto& count = c.kind == Period::Mark ? s.MarkCount : s.SpaceCount;

        Feed(s, {c.kind, c.restart});
        for (int i = 0; i < 32; ++i) {
            Feed(s, {c.kind, c.filler});
        }
        ASSERT_EQ(count, 33);
        EXPECT_EQ(table[32], c.filler);

        Feed(s, {c.kind, 200});
        EXPECT_EQ(count, 1);
        EXPECT_EQ(table[0], 200);
        EXPECT_EQ(table[1], c.filler);
        EXPECT_EQ(table[32], c.filler);

        Feed(s, {c.kind, 201});
        EXPECT_EQ(count, 2);
        EXPECT_EQ(table[1], 201);
    }
}

TEST(TableWrap, FinalBurstOfAFrameOverwritesTheLeader) {
    DecoderFixture f;
    CaptureState& s = f.state;
    Feed(s, EncodeFrame(NecBytes(0x04, 0x08)));
    ASSERT_EQ(s.MarkCount, 33);
    ASSERT_EQ(s.MarkTable[0], 9);
    MarkEnded(s, 0);
    EXPECT_EQ(s.MarkCount, 1);
    EXPECT_EQ(s.MarkTable[0], 0);
}

TEST(TableWrap, ReportResetStartsSpacesAtPositionOne) {
    DecoderFixture f;
    CaptureState& s = f.state;
    HoldFrame(s, NecBytes(0x55, 0x66));
    SpaceEnded(s, 1);  // stored at 1, then the report resets the count
    ASSERT_EQ(f.sink.lines.size(), 1U);
    EXPECT_EQ(s.SpaceCount, 0);
    SpaceEnded(s, 77);
    EXPECT_EQ(s.SpaceCount, 1);
    EXPECT_EQ(s.SpaceTable[0], 77);
}

// ---------------------------------------------------------------------------------------------
// Frame assembly.

TEST(FrameAssembly, DataBitWhileHeldReportsHeldFrameThenStartsANewOne) {
    struct Case {
        std::uint8_t bit;
        std::uint8_t first_byte_after;
    };
    for (const Case& c : {Case{0, 0x02}, Case{1, 0x82}}) {
        SCOPED_TRACE("bit " + std::to_string(c.bit));
        DecoderFixture f;
        CaptureState& s = f.state;
        HoldFrame(s, {0x04, 0xFB, 0x08, 0xF7});

        SpaceEnded(s, c.bit);

        // The report saw the held frame: its line carries the held bytes.
        EXPECT_EQ(f.sink.lines, std::vector<std::string>{"Адрес: 04 Команда:08"});
        EXPECT_EQ(f.sink.drawings.size(), 1U);
        EXPECT_EQ(f.sleeper.pauses, std::vector<unsigned>{50});
        EXPECT_EQ(s.BitCount, 1);
        EXPECT_EQ(s.FrameBytes, (FrameBytesArray{c.first_byte_after, 0xFB, 0x08, 0xF7}));
        EXPECT_EQ(s.SpaceTable[0], c.bit);
        EXPECT_EQ(s.SpaceCount, 0);
    }
}

TEST(FrameAssembly, IdleGapOfWrappedLengthActsAsDataBit) {
    DecoderFixture f;
    CaptureState& s = f.state;
    HoldFrame(s, NecBytes(0x01, 0x02));
    SpaceEnded(s, static_cast<std::uint8_t>(257 % 256));  // a 257.3 ms idle line
    EXPECT_EQ(f.sink.lines, std::vector<std::string>{"Адрес: 01 Команда:02"});
    EXPECT_EQ(s.BitCount, 1);
    EXPECT_EQ(s.FrameBytes[0] & 0x80U, 0x80U);
}

TEST(FrameAssembly, FrameStartDropsFramesSilently) {
    for (int bits : {32, 20, 1}) {
        SCOPED_TRACE(std::to_string(bits) + " bits received");
        DecoderFixture f;
        CaptureState& s = f.state;
        const FrameBytesArray first{0x04, 0xFB, 0x08, 0xF7};
        std::vector<Ended> periods = EncodeFrame(first);
        periods.resize(2 + 2 * static_cast<std::size_t>(bits));
        Feed(s, periods);
        const FrameBytesArray bytes = s.FrameBytes;

        MarkEnded(s, 9);
        SpaceEnded(s, kStartSpace);

        EXPECT_EQ(s.BitCount, 0);
        EXPECT_EQ(s.FrameBytes, bytes);  // kept until new bits shift them out
        EXPECT_EQ(s.SpaceCount, 1);
        EXPECT_EQ(s.SpaceTable[0], kStartSpace);
        EXPECT_TRUE(f.sink.lines.empty());
        EXPECT_TRUE(f.sink.drawings.empty());
        EXPECT_TRUE(f.sleeper.pauses.empty());

        // The next 32 bits make a frame of their own, with nothing left of the dropped one.
        const FrameBytesArray second = NecBytes(0xC3, 0x5A);
        std::vector<Ended> next = EncodeFrame(second);
        next.erase(next.begin(), next.begin() + 2);
        Feed(s, next);
        ASSERT_EQ(s.BitCount, 32);
        EXPECT_EQ(s.FrameBytes, second);
    }
}

TEST(FrameAssembly, DataBitsWithoutFrameStartCountFromBitOne) {
    DecoderFixture f;
    CaptureState& s = f.state;
    ResetDecoder(s);
    const FrameBytesArray first = NecBytes(0x12, 0x34);
    std::vector<Ended> bits = EncodeFrame(first);
    bits.erase(bits.begin(), bits.begin() + 2);  // no leader, no frame start
    Feed(s, bits);
    ASSERT_EQ(s.BitCount, 32);
    EXPECT_EQ(s.FrameBytes, first);
    EXPECT_EQ(f.sink.frames, std::vector<FrameBytesArray>{first});
    EXPECT_TRUE(f.sink.lines.empty());

    // The 33rd bit in a row reports the first 32 and begins a new frame.
    MarkEnded(s, 0);
    SpaceEnded(s, 1);
    EXPECT_EQ(f.sink.lines, std::vector<std::string>{"Адрес: 12 Команда:34"});
    EXPECT_EQ(f.sleeper.pauses, std::vector<unsigned>{50});
    EXPECT_EQ(s.BitCount, 1);
}

// Marks of every length, and spaces of any length but a bit's, a repeat's or a frame start's:
// the frame held, the log and the report's pause stay as they were.
TEST(FrameAssembly, MarksAndOtherSpaceLengthsLeaveTheFrameAlone) {
    struct Case {
        const char* name;
        Period kind;
        int from;  // lengths from..255 are fed, in order
        FrameBytesArray held;
    };
    const Case cases[] = {
        {"every mark length", Period::Mark, 0, NecBytes(0x10, 0x20)},
        {"space lengths 3 and up but the frame start", Period::Space, 3, NecBytes(0x21, 0x43)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecoderFixture f;
        CaptureState& s = f.state;
        HoldFrame(s, c.held);
        for (int v = c.from; v < 256; ++v) {
            if (c.kind == Period::Space && v == kStartSpace) {
                continue;
            }
            Feed(s, {c.kind, static_cast<std::uint8_t>(v)});
        }
        EXPECT_EQ(s.BitCount, 32);
        EXPECT_EQ(s.FrameBytes, c.held);
        EXPECT_TRUE(f.sink.lines.empty());
        EXPECT_TRUE(f.sleeper.pauses.empty());
    }
}

// ---------------------------------------------------------------------------------------------
// ShiftInBit.

TEST(ShiftInBit, ShiftsRightAndSetsBitSevenOnlyForLengthOne) {
    struct Case {
        std::uint8_t before;
        std::uint8_t last_duration;
        std::uint8_t after;
    };
    const Case cases[] = {
        {0x00, 1, 0x80}, {0x00, 0, 0x00}, {0xFF, 0, 0x7F}, {0xFF, 1, 0xFF},   {0x01, 1, 0x80},
        {0x01, 0, 0x00}, {0xFF, 2, 0x7F}, {0xFF, 4, 0x7F}, {0x80, 255, 0x40}, {0xAA, 3, 0x55},
    };
    for (const Case& c : cases) {
        CaptureState s;
        s.LastDuration = c.last_duration;
        std::uint8_t byte = c.before;
        ShiftInBit(s, byte);
        EXPECT_EQ(byte, c.after) << "before " << int{c.before} << " length "
                                 << int{c.last_duration};
    }
}

TEST(ShiftInBit, EightBitsArriveLeastSignificantFirst) {
    for (std::uint8_t value : {0x00, 0x01, 0x04, 0x80, 0xA5, 0xFB, 0xFF}) {
        CaptureState s;
        std::uint8_t byte = 0x3C;  // leftovers from an earlier frame
        for (int bit = 0; bit < 8; ++bit) {
            s.LastDuration = static_cast<std::uint8_t>((value >> bit) & 1U);
            ShiftInBit(s, byte);
        }
        EXPECT_EQ(byte, value);
    }
}

// ---------------------------------------------------------------------------------------------
// Round trip: whatever an NEC remote sends comes out as exactly that frame.

TEST(RoundTrip, RandomFramesAreReportedExactly) {
    std::mt19937 rng(20240521);  // fixed, so a failure repeats
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> leader(7, 10);
    std::uniform_int_distribution<int> repeats(0, 3);
    std::uniform_int_distribution<int> idle(5, 255);

    DecoderFixture f;
    CaptureState& s = f.state;
    for (int round = 0; round < 500; ++round) {
        const auto address = static_cast<std::uint8_t>(byte(rng));
        const auto command = static_cast<std::uint8_t>(byte(rng));
        const int repeat_count = repeats(rng);
        SCOPED_TRACE("round " + std::to_string(round) + ": " + std::to_string(address) + "/" +
                     std::to_string(command));
        f.sink.lines.clear();
        f.sink.frames.clear();
        f.sleeper.pauses.clear();

        SpaceEnded(s, static_cast<std::uint8_t>(idle(rng)));
        Feed(s, EncodeFrame(NecBytes(address, command), static_cast<std::uint8_t>(leader(rng))));
        MarkEnded(s, 0);
        for (int r = 0; r < repeat_count; ++r) {
            Feed(s, {{Period::Space, 96},
                     {Period::Mark, 9},
                     {Period::Space, kRepeatSpace},
                     {Period::Mark, 0}});
        }
        SpaceEnded(s, static_cast<std::uint8_t>(byte(rng) & 1));

        const FrameLine frame = FormatFrameLine(address, command, false);
        const FrameLine repeat = FormatFrameLine(address, command, true);
        std::vector<std::string> expected(static_cast<std::size_t>(repeat_count),
                                          std::string(repeat.view()));
        expected.emplace_back(frame.view());
        ASSERT_EQ(f.sink.lines, expected);
        ASSERT_EQ(f.sink.frames, std::vector<FrameBytesArray>{NecBytes(address, command)});
        ASSERT_EQ(f.sleeper.pauses, std::vector<unsigned>{50});
        ASSERT_EQ(s.BitCount, 1);
    }
}

// ---------------------------------------------------------------------------------------------
// Line format.

TEST(FrameLine, UpperCaseTwoDigits) {
    EXPECT_EQ(FormatFrameLine(0x04, 0x08, true).view(), "Адрес: 04 Команда:08 REPEAT");
    EXPECT_EQ(FormatFrameLine(0x1A, 0x0F, false).view(), "Адрес: 1A Команда:0F");
}

TEST(FrameLine, EveryByteGivesExactlyTwoUpperCaseDigits) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    const auto hex = [&](int v) { return std::string{kDigits[(v >> 4) & 0xF], kDigits[v & 0xF]}; };
    for (int v = 0; v < 256; ++v) {
        const auto b = static_cast<std::uint8_t>(v);
        const auto other = static_cast<std::uint8_t>(255 - v);
        EXPECT_EQ(FormatFrameLine(b, other, false).view(),
                  "Адрес: " + hex(v) + " Команда:" + hex(255 - v));
        EXPECT_EQ(FormatFrameLine(other, b, true).view(),
                  "Адрес: " + hex(255 - v) + " Команда:" + hex(v) + " REPEAT");
    }
}

}  // namespace
}  // namespace nec::test
