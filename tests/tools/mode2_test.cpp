/*
 * Tests three parts of the mode2 tooling: the one-line parser ParseMode2Line, the
 * microsecond-to-length conversion LengthFromMicros, and the LineReader that splits a FILE into
 * lines. Parser and conversion cases sit in tables walked with SCOPED_TRACE, so a failure names
 * the input that caused it. ReadAllLines drives LineReader to the end of a file, checking line
 * numbering as it goes, and the reader tests compare its output with the expected lines.
 */
#include "tools/nec_decode/mode2.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "tests/tools/test_files.h"

namespace nec::tool {
namespace {

using testing::TempDir;
using testing::WriteFile;

// One accepted line: the kind the parser must report and, only for Period lines, the period it
// must give; Skip rows leave period default-built.
struct GoodLine {
    std::string text;
    LineKind kind;
    Period period;
};

TEST(ParseMode2Line, AcceptsPeriodsCommentsAndBlanks) {
    // "timeout" gives a Space. Leading whitespace, tabs, a trailing CR, leading zeros and the full
    // 64-bit maximum are all accepted. Blank, whitespace-only and '#' lines are skipped even when
    // indented.
    const std::vector<GoodLine> cases = {
        {"pulse 560", LineKind::Period, {PeriodKind::Mark, 560}},
        {"space 1690", LineKind::Period, {PeriodKind::Space, 1690}},
        {"timeout 125000", LineKind::Period, {PeriodKind::Space, 125000}},
        {"  \tpulse\t 9000  \r", LineKind::Period, {PeriodKind::Mark, 9000}},
        {"space 0", LineKind::Period, {PeriodKind::Space, 0}},
        {"space 000256500", LineKind::Period, {PeriodKind::Space, 256500}},
        {"pulse 18446744073709551615",
         LineKind::Period,
         {PeriodKind::Mark, std::numeric_limits<std::uint64_t>::max()}},
        {"", LineKind::Skip, {}},
        {"   \t\r", LineKind::Skip, {}},
        {"# recorded with mode2 -d /dev/lirc0", LineKind::Skip, {}},
        {"   #pulse 500", LineKind::Skip, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ParsedLine parsed = ParseMode2Line(c.text);
        EXPECT_EQ(parsed.kind, c.kind);
        // Skip rows carry a default Period, so the period is compared only where one is expected.
        if (c.kind == LineKind::Period) {
            EXPECT_EQ(parsed.period, c.period);
        }
    }
}

TEST(ParseMode2Line, RejectsMalformedLinesWithAReason) {
    // Any unknown first word gets this same reason, including a capitalised keyword, a bare number
    // and a keyword fused with its digits.
    const std::string unknownWord = R"(expected "pulse N", "space N" or "timeout N")";
    // Each pair is a line and its exact error text: "-0" still counts as negative, a '+' sign,
    // decimals, exponents and hex are not numbers, and 18446744073709551616 (2^64) is the first
    // value that overflows.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"pulse", "missing duration"},
        {"space   \r", "missing duration"},
        {"mark 500", unknownWord},
        {"Pulse 500", unknownWord},
        {"500", unknownWord},
        {"pulse500", unknownWord},
        {"pulse -560", "negative duration"},
        {"space -0", "negative duration"},
        {"pulse -", "duration is not a number"},
        {"pulse abc", "duration is not a number"},
        {"pulse +560", "duration is not a number"},
        {"pulse 5.6", "duration is not a number"},
        {"pulse 1e3", "duration is not a number"},
        {"pulse 0x10", "duration is not a number"},
        {"pulse 18446744073709551616", "duration does not fit in 64 bits"},
        {"space 99999999999999999999999", "duration does not fit in 64 bits"},
        {"pulse 560 560", "unexpected text after the duration"},
        {"pulse 560 # burst", "unexpected text after the duration"},
    };
    for (const auto& [text, why] : cases) {
        SCOPED_TRACE(text);
        const ParsedLine parsed = ParseMode2Line(text);
        EXPECT_EQ(parsed.kind, LineKind::Error);
        EXPECT_EQ(parsed.error, why);
    }
}

TEST(LengthFromMicros, TruncatesToWholeMillisecondsModulo256) {
    // Worked: 265000 us is 265 whole ms, and 265 mod 256 = 9; 516500 us is 516 ms, and 516 mod 256
    // = 4. The last row derives its expected value the same way.
    const std::vector<std::pair<std::uint64_t, std::uint8_t>> cases = {
        {0, 0},
        {562, 0},
        {999, 0},
        {1000, 1},
        {1688, 1},
        {2250, 2},
        {4500, 4},
        {9000, 9},
        {10999, 10},
        {255999, 255},
        {256000, 0},
        {256500, 0},
        {257300, 1},
        {265000, 9},
        {512000 + 4500, 4},
        {std::numeric_limits<std::uint64_t>::max(),
         static_cast<std::uint8_t>((std::numeric_limits<std::uint64_t>::max() / 1000) % 256)},
    };
    for (const auto& [micros, length] : cases) {
        EXPECT_EQ(LengthFromMicros(micros), length) << micros;
    }
}

// Returns the file's lines as owned strings, or none if it cannot be opened (which also fails the
// test).
std::vector<std::string> ReadAllLines(const std::filesystem::path& path) {
    std::FILE* in = std::fopen(path.string().c_str(), "rb");
    EXPECT_NE(in, nullptr);
    std::vector<std::string> lines;
    if (in == nullptr) {
        return lines;
    }
    LineReader reader(in);
    std::string_view line;
    while (reader.Next(line)) {
        // The view is copied into an owned string before the next call to Next.
        lines.emplace_back(line);
        // LineNumber must equal the count read so far: numbering starts at 1 and empty lines
        // count.
        EXPECT_EQ(reader.LineNumber(), lines.size());
    }
    // Reaching the end of the input must not leave the reader in a failed state.
    EXPECT_FALSE(reader.Failed());
    std::fclose(in);
    return lines;
}

TEST(LineReader, SplitsLinesAcrossBufferBoundaries) {
    TempDir dir;
    // A line end as the last byte of the first 64 KiB read, then a line longer than a read.
    const std::string fill(65535, 'y');
    const std::string longLine(200000, 'x');
    // Beyond the buffer edge, this also covers an empty line between two others and a final "last"
    // with no LF, which must still come out as a line.
    WriteFile(dir / "in.txt", fill + "\na\n" + longLine + "\n\nb\r\nlast");
    const auto lines = ReadAllLines(dir / "in.txt");
    // The parser, not the reader, drops the CR.
    const std::vector<std::string> expected = {fill, "a", longLine, "", "b\r", "last"};
    EXPECT_EQ(lines, expected);
}

TEST(LineReader, EmptyInputAndFinalNewline) {
    TempDir dir;
    // An empty file gives no lines, and a final LF does not add an empty one.
    WriteFile(dir / "empty", "");
    EXPECT_TRUE(ReadAllLines(dir / "empty").empty());
    WriteFile(dir / "one", "pulse 1\n");
    EXPECT_EQ(ReadAllLines(dir / "one"), std::vector<std::string>{"pulse 1"});
}

}  // namespace
}  // namespace nec::tool
