#include "tools/nec_decode/recording.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/text_files.h"
#include "tests/tools/test_files.h"
#include "tools/nec_decode/input.h"

namespace nec::tool {
namespace {

using test::CutSource;
using test::TempDir;
using test::WriteFile;

constexpr Period M(std::uint64_t us) {
    return {PeriodKind::Mark, us};
}
constexpr Period S(std::uint64_t us) {
    return {PeriodKind::Space, us};
}

struct ReadResult {
    std::vector<Period> periods;
    std::string error;  // "LINE: what", empty when the input was read to its end
};

ReadResult ReadAll(ByteSource& source, std::optional<RecordingFormat> format = std::nullopt) {
    ReadResult result;
    RecordingReader reader(source, format);
    Period period;
    for (;;) {
        switch (reader.Next(period)) {
            case RecordingReader::Status::Period:
                result.periods.push_back(period);
                continue;
            case RecordingReader::Status::Error:
                result.error = std::to_string(reader.LineNumber()) + ": " + reader.Error();
                return result;
            case RecordingReader::Status::End:
            case RecordingReader::Status::Stopped:
                return result;
        }
    }
}

ReadResult ReadText(std::string_view text, std::optional<RecordingFormat> format = std::nullopt) {
    MemorySource source(text);
    return ReadAll(source, format);
}

// --- Each format, line by line ---------------------------------------------------------------

struct GoodInput {
    std::string text;
    std::vector<Period> periods;
};

TEST(RecordingReader, ReadsEveryFormat) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::vector<GoodInput> cases = {
        // LIRC mode2.
        {"pulse 560", {M(560)}},
        {"space 1690", {S(1690)}},
        {"timeout 125000", {S(125000)}},
        {"  \tpulse\t 9000  \r", {M(9000)}},
        {"space 0", {S(0)}},
        {"space 000256500", {S(256500)}},
        {"pulse 18446744073709551615", {M(std::numeric_limits<std::uint64_t>::max())}},
        {"", {}},
        {"   \t\r", {}},
        {"# recorded with mode2 -d /dev/lirc0", {}},
        {"   #pulse 500", {}},
        {"pulse 1\n\n# comment\r\n\tspace 2\n", {M(1), S(2)}},
        {"Using driver default on device /dev/lirc0\nspace 16777215\npulse 9000\n",
         {S(16777215), M(9000)}},
        {"Using raw access on device /dev/lirc1\nTrying device: /dev/lirc1\n"
         "Using device: /dev/lirc1\npulse 1\nUsing driver default on device /dev/lirc0\n",
         {M(1)}},
        // LIRC's mode2 run as root warns first.
        {"Warning: Running as root.\nUsing driver default on device /dev/lirc0\npulse 1\n", {M(1)}},
        {"carrier 38000\npulse 9000\nfrequency 37900\nspace 4500\ncarrier\t36000\r\n",
         {M(9000), S(4500)}},
        {bom + "pulse 9000\r\nspace 4500\r\n", {M(9000), S(4500)}},
        {bom + "\r\n# comment\r\n" + bom + "pulse 1\n", {M(1)}},  // a BOM on each joined file
        // ir-ctl, compact.
        {"+9000 -4500 +562 -1688 +562\n# timeout 125000\n",
         {M(9000), S(4500), M(562), S(1688), M(562), S(125000)}},
        // v4l-utils 1.20 writes the timeout after the burst's last mark on the same line.
        {"+9000 -4500 +562 # timeout 125000\n+9000 -2250 +562 # timeout 125000\n",
         {M(9000), S(4500), M(562), S(125000), M(9000), S(2250), M(562), S(125000)}},
        // Later versions write the timeout as a space; the comment repeats it.
        {"+9000 -4500 +562 -125000 # carrier 38000Hz, timeout 125000\n",
         {M(9000), S(4500), M(562), S(125000)}},
        {"+562 # carrier 38000Hz, timeout 125000\n", {M(562), S(125000)}},
        {"+562 # carrier 38000Hz,timeout 125000\n", {M(562), S(125000)}},
        {"+562 # timeout 125000, carrier 38000Hz\n", {M(562), S(125000)}},
        {"+562 # timeout 125000,carrier 38000Hz\n", {M(562), S(125000)}},
        {"+562 # timeout 125000,\n", {M(562), S(125000)}},
        {"+562 -125000\n# timeout 125000\n# timeout 125000\n", {M(562), S(125000)}},
        {"# timeout 125000\n+9000", {M(9000)}},  // no burst to end yet
        {"+562\n# receiver overflow\n# timeouts: 3\n-600", {M(562), S(600)}},
        {"\t+9000\t-4500\r\n+562   -563\r\n\r\n", {M(9000), S(4500), M(562), S(563)}},
        {bom + "+1 -2\n", {M(1), S(2)}},
        {"-5 +0 -18446744073709551615", {S(5), M(0), S(std::numeric_limits<std::uint64_t>::max())}},
        // Pronto: FREQ x 0.241246 us a count, rounded to whole microseconds.
        {"0000 006D 0001 0000 0156 00AB", {M(8993), S(4497)}},
        {"0000 006d 0001 0001 0015 0040 0156 0056", {M(552), S(1683), M(8993), S(2261)}},
        {"0000 006D 0000 0001 0156 0056", {M(8993), S(2261)}},
        {"0000 0073 0001 0000 0020 0CA8", {M(888), S(89888)}},  // 36 kHz
        {"0000 FFFF 0001 0000 FFFF 0000", {M(1036112060), S(0)}},
        {bom + "0000\t006D\t0001\t0000\t0156\t00AB\r\n\r\n# learned\r\n"
               "0000 006D 0001 0000 0015 0015\r\n",
         {M(8993), S(4497), M(552), S(552)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(test::PrintableText(c.text));
        const ReadResult read = ReadText(c.text);
        EXPECT_EQ(read.error, "");
        EXPECT_EQ(read.periods, c.periods);
    }
}

// A receiver's timeout and the spaces after it are one gap, however many lines it takes;
// other spaces stay as the capture measured them.
TEST(RecordingReader, JoinsATimeoutWithTheSpacesAfterIt) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    const std::vector<GoodInput> cases = {
        // A kernel since 2022: the timeout word, then the time since the timeout.
        {"pulse 562\ntimeout 125000\nspace 600\npulse 9000\n", {M(562), S(125600), M(9000)}},
        {"pulse 1\ntimeout 125000\nspace 600\nspace 400\npulse 2\n", {M(1), S(126000), M(2)}},
        {"pulse 1\ntimeout 125000\ncarrier 38000\n# note\n\nspace 600\npulse 2\n",
         {M(1), S(125600), M(2)}},
        {"pulse 1\nspace 5\ntimeout 125000\nspace 600\npulse 2\n", {M(1), S(5), S(125600), M(2)}},
        {"timeout 18446744073709551615\nspace 1\npulse 1", {S(kMax), M(1)}},
        // A timeout with no space after it is a space of its own length.
        {"pulse 1\ntimeout 125000\npulse 2\n", {M(1), S(125000), M(2)}},
        {"pulse 1\ntimeout 125000\n", {M(1), S(125000)}},
        {"pulse 1\ntimeout 125000", {M(1), S(125000)}},
        // Two spaces in a row without a timeout: two spaces, as --record writes what the
        // capture measured when a mark was too short to be seen.
        {"space 100\nspace 200\npulse 1\nspace 3\n", {S(100), S(200), M(1), S(3)}},
        {"+1 -2 -3 +4\n", {M(1), S(2), S(3), M(4)}},
        // ir-ctl's timeout comment, as a space of its own or naming the space before it.
        {"+562 # timeout 125000\n-600 +9000\n", {M(562), S(125600), M(9000)}},
        {"+562 -125000 # carrier 38000Hz, timeout 125000\n-600 +9000\n",
         {M(562), S(125600), M(9000)}},
        {"+562 -125000 # carrier 38000Hz, timeout 125000\n+9000\n", {M(562), S(125000), M(9000)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(test::PrintableText(c.text));
        const ReadResult read = ReadText(c.text);
        EXPECT_EQ(read.error, "");
        EXPECT_EQ(read.periods, c.periods);
    }
}

struct BadInput {
    std::string text;
    std::string error;  // "LINE: what: quote"
    std::optional<RecordingFormat> format = std::nullopt;
};

TEST(RecordingReader, NamesTheLineAndWhatIsWrong) {
    const std::string unknownWord = R"(expected "pulse N", "space N" or "timeout N")";
    const std::string notARecording =
        R"(not a recording: expected LIRC mode2 ("pulse N", "space N"), ir-ctl ("+N -N ...") )"
        R"(or Pronto hex ("0000 006D ..."))";
    const auto mode2 = RecordingFormat::Mode2;
    const std::vector<BadInput> cases = {
        // mode2: each line read as mode2.
        {"pulse", R"(1: missing duration: "pulse")", mode2},
        {"space   \r", R"(1: missing duration: "space")", mode2},
        {"mark 500", "1: " + unknownWord + R"(: "mark 500")", mode2},
        {"Pulse 500", "1: " + unknownWord + R"(: "Pulse 500")", mode2},
        {"500", "1: " + unknownWord + R"(: "500")", mode2},
        {"pulse500", "1: " + unknownWord + R"(: "pulse500")", mode2},
        {"pulse -560", R"(1: negative duration: "pulse -560")", mode2},
        {"space -0", R"(1: negative duration: "space -0")", mode2},
        {"pulse -", R"(1: duration is not a number: "pulse -")", mode2},
        {"pulse abc", R"(1: duration is not a number: "pulse abc")", mode2},
        {"pulse +560", R"(1: duration is not a number: "pulse +560")", mode2},
        {"pulse 5.6", R"(1: duration is not a number: "pulse 5.6")", mode2},
        {"pulse 1e3", R"(1: duration is not a number: "pulse 1e3")", mode2},
        {"pulse 0x10", R"(1: duration is not a number: "pulse 0x10")", mode2},
        {"pulse 18446744073709551616",
         R"(1: duration does not fit in 64 bits: "pulse 18446744073709551616")", mode2},
        {"space 99999999999999999999999",
         R"(1: duration does not fit in 64 bits: "space 99999999999999999999999")", mode2},
        {"pulse 560 560", R"(1: unexpected text after the duration: "pulse 560 560")", mode2},
        {"pulse 560 # burst", R"(1: unexpected text after the duration: "pulse 560 # burst")",
         mode2},
        {"pulse 1\ncarrier 38 kHz", R"(2: expected "carrier N" (N in Hz): "carrier 38 kHz")"},
        {"pulse 1\nfrequency", R"(2: expected "frequency N" (N in Hz): "frequency")"},
        {"pulse 1\nUsing driver", "2: " + unknownWord + R"(: "Using driver")"},
        // The format is decided once; another format later is named as such.
        {"pulse 9000\nspace 4500\n+562 -563",
         R"(3: an ir-ctl line in a mode2 recording (decided by line 1): "+562 -563")"},
        {"# c\n\nspace 1\n0000 006D 0001 0000 0015 0015",
         "4: a pronto line in a mode2 recording (decided by line 3): "
         R"("0000 006D 0001 0000 0015 0015")"},
        {"+9000 -4500\npulse 562",
         R"(2: a mode2 line in an ir-ctl recording (decided by line 1): "pulse 562")"},
        {"0000 006D 0001 0000 0015 0015\n+1 -1",
         R"(2: an ir-ctl line in a pronto recording (decided by line 1): "+1 -1")"},
        {"pulse 1", R"(1: a mode2 line in a pronto recording (as --input says): "pulse 1")",
         RecordingFormat::Pronto},
        {"0000 006D 0001 0000 0015 0015",
         "1: a pronto line in a mode2 recording (as --input says): "
         R"("0000 006D 0001 0000 0015 0015")",
         mode2},
        {"hello", "1: " + notARecording + R"(: "hello")"},
        {"\n# comment\n\tmark 500\r\n", "3: " + notARecording + R"(: "\x09mark 500")"},
        {"9000 4500 562",
         R"(1: word 3 ("562") is not a Pronto word (four hex digits): "9000 4500 562")"},
        {"9000",
         "1: a Pronto code starts with four words: type, frequency, once and repeat "
         R"(counts: "9000")"},
        // ir-ctl.
        {"+9000 -4500 + -563", R"(1: "+": no duration after the sign: "+9000 -4500 + -563")"},
        {"+9000 -", R"(1: "-": no duration after the sign: "+9000 -")"},
        {"+9000 -45x0", R"(1: "-45x0": duration is not a number: "+9000 -45x0")"},
        {"+9000 4500", R"(1: "4500": expected "+N" (a pulse) or "-N" (a space): "+9000 4500")"},
        {"+9000 --4500", R"(1: "--4500": duration is not a number: "+9000 --4500")"},
        {"+1\n+99999999999999999999",
         R"(2: "+99999999999999999999": duration does not fit in 64 bits: "+99999999999999999999")"},
        {"+1 -1\n+562#c", R"(2: "+562#c": duration is not a number: "+562#c")"},
        // Pronto.
        {"0000 006D 0022 0002 0156 00AB",
         "1: the Pronto counts 0022 + 0002 make 36 burst pairs (72 words after the first "
         R"(four), the line has 2: "0000 006D 0022 0002 0156 00AB")"},
        {"0000 006D 0001 0000 0156 00AB 0015 0015",
         "1: the Pronto counts 0001 + 0000 make 1 burst pairs (2 words after the first four), "
         R"(the line has 4: "0000 006D 0001 0000 0156 00AB 0015 0015")"},
        {"0000 006D 0001 0000 0156",
         "1: the Pronto counts 0001 + 0000 make 1 burst pairs (2 words after the first four), "
         R"(the line has 1: "0000 006D 0001 0000 0156")"},
        {"5000 0073 0000 0001 0001 0001",
         "1: a Pronto code of type 5000 (RC5): only learned codes (type 0000) hold durations: "
         R"("5000 0073 0000 0001 0001 0001")"},
        {"0100 006D 0001 0000 0156 00AB",
         "1: a Pronto code of type 0100 (learned, unmodulated): only learned codes (type 0000) "
         R"(hold durations: "0100 006D 0001 0000 0156 00AB")"},
        {"abcd 006D 0001 0000 0156 00AB",
         "1: a Pronto code of type ABCD: only learned codes (type 0000) hold durations: "
         R"("abcd 006D 0001 0000 0156 00AB")"},
        {"0000 0000 0001 0000 0156 00AB",
         R"(1: Pronto frequency word 0000: no carrier period: "0000 0000 0001 0000 0156 00AB")"},
        {"0000 006D 0000 0000",
         R"(1: a Pronto code with no burst pairs (both counts are 0000): "0000 006D 0000 0000")"},
        {"0000 006D 0001",
         "1: a Pronto code starts with four words: type, frequency, once and repeat counts: "
         R"("0000 006D 0001")"},
        {"0000 006D 0001 0000 0156 00G1",
         "1: word 6 (\"00G1\") is not a Pronto word (four hex digits): "
         R"("0000 006D 0001 0000 0156 00G1")"},
        {"0000 006D 0001 0000 0156 000AB",
         "1: word 6 (\"000AB\") is not a Pronto word (four hex digits): "
         R"("0000 006D 0001 0000 0156 000AB")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(test::PrintableText(c.text));
        const ReadResult read = ReadText(c.text, c.format);
        EXPECT_EQ(read.error, c.error);
    }
}

TEST(RecordingReader, StopsAtTheFirstBadLineAndGivesNothingOfIt) {
    // The gap before the bad line was read whole: it is handed on before the error.
    const ReadResult read = ReadText("+1 -2\n+3 -4 +x -5\n+6\n");
    EXPECT_EQ(read.periods, (std::vector<Period>{M(1), S(2)}));
    EXPECT_EQ(read.error.substr(0, 3), "2: ");
    const ReadResult gap = ReadText("pulse 1\ntimeout 125000\nspace 600\nspace x\n");
    EXPECT_EQ(gap.periods, (std::vector<Period>{M(1), S(125600)}));
    EXPECT_EQ(gap.error.substr(0, 3), "4: ");
}

// --- Lines and reads ---------------------------------------------------------------------------

// A mix of every format's quirks; the periods must not depend on where the reads cut it.
const std::string kMixed =
    "\xEF\xBB\xBF# header\r\n\r\nUsing driver default on device /dev/lirc0\npulse 9000\r\n"
    "space 4500\ncarrier 38000\n\ttimeout 125000  \npulse 1";

TEST(RecordingReader, PeriodsDoNotDependOnWhereReadsEnd) {
    const ReadResult whole = ReadText(kMixed);
    ASSERT_EQ(whole.error, "");
    ASSERT_EQ(whole.periods, (std::vector<Period>{M(9000), S(4500), S(125000), M(1)}));
    // A read may end anywhere: on a CR, just before an LF, so that the LF is the first byte of
    // the next read, inside the BOM.
    for (std::size_t cut = 1; cut < kMixed.size(); ++cut) {
        SCOPED_TRACE(cut);
        CutSource source(kMixed, {cut});
        EXPECT_EQ(ReadAll(source).periods, whole.periods);
    }
    for (std::size_t chunk = 1; chunk <= 4; ++chunk) {
        SCOPED_TRACE(chunk);
        MemorySource source(kMixed, chunk);
        EXPECT_EQ(ReadAll(source).periods, whole.periods);
    }
}

// A byte source as a pipe is: the reader must take what is there and hand every complete line
// on before it asks for more, which is when the replay flushes its output. Only a timeout
// waits, for the line that ends its gap: the next mark, or the end.
TEST(RecordingReader, HandsOnEveryCompleteLineBeforeItWaits) {
    struct Case {
        std::string text;
        std::vector<std::size_t> periodsAtWait;
    };
    const std::vector<Case> cases = {
        // Before the first read, after lines 1-2, after line 3, and at the end.
        {"pulse 1\nspace 2\npul" /* | */ "se 3\n" /* | */ "space 4\n", {0, 2, 3, 4}},
        // The timeouts wait: for line 3 and for the end.
        {"pulse 1\ntimeout 2\npul" /* | */ "se 3\n" /* | */ "timeout 4\n", {0, 1, 3, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CutSource source(c.text, {c.text.find("pul", 8) + 3, c.text.find("pul", 8) + 8});
        RecordingReader reader(source);
        std::vector<std::size_t> periodsAtWait;
        std::size_t periods = 0;
        reader.SetWaitHook([&] {
            periodsAtWait.push_back(periods);
            return true;
        });
        Period period;
        while (reader.Next(period) == RecordingReader::Status::Period) {
            ++periods;
        }
        EXPECT_EQ(periods, 4U);
        EXPECT_EQ(periodsAtWait, c.periodsAtWait);
    }
}

// Output a period causes is located at the line that ended it: for a gap, its last space.
TEST(RecordingReader, NamesTheLineThatEndedEachPeriod) {
    MemorySource source("pulse 1\ntimeout 125000\n\nspace 600\npulse 2\ntimeout 3\n");
    RecordingReader reader(source);
    std::span<const Period> periods;
    ASSERT_EQ(reader.NextLine(periods), RecordingReader::Status::Period);
    EXPECT_EQ(reader.LineOf(0), 1U);
    ASSERT_EQ(reader.NextLine(periods), RecordingReader::Status::Period);
    EXPECT_EQ(std::vector<Period>(periods.begin(), periods.end()),
              (std::vector<Period>{S(125600), M(2)}));
    EXPECT_EQ(reader.LineOf(0), 4U);
    EXPECT_EQ(reader.LineOf(1), 5U);
    ASSERT_EQ(reader.NextLine(periods), RecordingReader::Status::Period);  // at the end
    EXPECT_EQ(std::vector<Period>(periods.begin(), periods.end()), (std::vector<Period>{S(3)}));
    EXPECT_EQ(reader.LineOf(0), 6U);
    EXPECT_EQ(reader.NextLine(periods), RecordingReader::Status::End);
}

TEST(RecordingReader, AWaitHookCanStopTheReading) {
    MemorySource source("pulse 1\n", 4);
    RecordingReader reader(source);
    int waits = 0;
    reader.SetWaitHook([&waits] { return ++waits < 2; });
    Period period;
    EXPECT_EQ(reader.Next(period), RecordingReader::Status::Stopped);
    EXPECT_EQ(waits, 2);
}

// Gives `limit` bytes of `fill`, no line end ever; counts what was asked for.
class EndlessSource final : public ByteSource {
  public:
    explicit EndlessSource(char fill) : fill_(fill) {}
    Result Read(char* buffer, std::size_t size) override {
        std::memset(buffer, fill_, size);
        given += size;
        return {size, 0};
    }
    std::size_t given = 0;

  private:
    char fill_;
};

TEST(RecordingReader, RefusesOverlongLinesWithoutReadingOn) {
    constexpr std::size_t kMax = RecordingReader::kMaxLine;
    {
        EndlessSource zeros('\0');
        const ReadResult read = ReadAll(zeros);
        EXPECT_EQ(
            read.error, "1: line longer than 8192 bytes: \"" + [] {
                std::string q;
                for (int i = 0; i < 60; ++i) {
                    q += "\\x00";
                }
                return q;
            }() + "...\"");
        EXPECT_LE(zeros.given, RecordingReader::kBlock + kMax);
    }
    // At most kMax bytes before the LF (a CR counts): fine; one more is not.
    const std::string longest = "pulse " + std::string(kMax - 8, '0') + "7\r";
    ASSERT_EQ(longest.size(), kMax);
    EXPECT_EQ(ReadText("space 1\n" + longest + "\n").periods, (std::vector<Period>{S(1), M(7)}));
    EXPECT_EQ(ReadText("space 1\n" + longest + "\n").error, "");
    const ReadResult over = ReadText("space 1\n" + longest + " \nspace 2\n");
    EXPECT_EQ(over.periods, (std::vector<Period>{S(1)}));
    EXPECT_EQ(over.error.substr(0, 35), "2: line longer than 8192 bytes: \"pu");
    // Without an LF at the end too.
    EXPECT_EQ(ReadText("space 1\n" + std::string(kMax + 1, '#')).error.substr(0, 33),
              "2: line longer than 8192 bytes: \"");
}

class FailingSource final : public ByteSource {
  public:
    explicit FailingSource(std::string_view first) : first_(first) {}
    Result Read(char* buffer, std::size_t size) override {
        if (first_.empty()) {
            return {0, EIO};
        }
        const std::size_t n = std::min(size, first_.size());
        std::memcpy(buffer, first_.data(), n);
        first_.remove_prefix(n);
        return {n, 0};
    }

  private:
    std::string_view first_;
};

TEST(RecordingReader, ReportsAReadErrorAtTheLineItHit) {
    FailingSource source("pulse 1\nspace 2\nspa");
    const ReadResult read = ReadAll(source);
    EXPECT_EQ(read.periods, (std::vector<Period>{M(1), S(2)}));
    EXPECT_EQ(read.error, std::string("3: cannot read the input: ") + std::strerror(EIO));
}

std::vector<Period> ReadFilePeriods(const std::filesystem::path& path) {
    int error = 0;
    InputFile file = InputFile::Open(path.string(), error);
    EXPECT_TRUE(file.Ok()) << std::strerror(error);
    const ReadResult read = ReadAll(file);
    EXPECT_EQ(read.error, "");
    return read.periods;
}

// Comment lines that fill `bytes` exactly, LFs included.
std::string Padding(std::size_t bytes) {
    std::string text;
    while (bytes > 0) {
        const std::size_t line = std::min<std::size_t>(bytes, 4000);
        text += std::string(line - 1, '#') + '\n';
        bytes -= line;
    }
    return text;
}

TEST(InputFile, SplitsLinesAcrossReadBlocks) {
    TempDir dir;
    constexpr std::size_t kBlock = RecordingReader::kBlock;
    // The LF of "pulse 1" is the last byte of the first read, the LF of "pulse 2" the first
    // byte of the third, and the file ends in a line without its LF.
    std::string text = Padding(kBlock - 8) + "pulse 1\n";
    text += Padding(kBlock - 7) + "pulse 2" + "\nspace 3\r\n\npulse 4";
    ASSERT_EQ(text.find("pulse 1\n") + 7, kBlock - 1);
    ASSERT_EQ(text.find("pulse 2\n") + 7, 2 * kBlock);
    WriteFile(dir / "in.mode2", text);
    EXPECT_EQ(ReadFilePeriods(dir / "in.mode2"), (std::vector<Period>{M(1), M(2), S(3), M(4)}));

    WriteFile(dir / "empty", "");
    EXPECT_TRUE(ReadFilePeriods(dir / "empty").empty());
    WriteFile(dir / "one", "pulse 1\n");
    EXPECT_EQ(ReadFilePeriods(dir / "one"), std::vector<Period>{M(1)});
}

// --- Quoting --------------------------------------------------------------------------------

TEST(QuoteLine, EscapesWhatATerminalWouldActOnAndCutsOnACharacter) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"pulse 1", R"("pulse 1")"},
        {"pulse 1 \r\r", R"("pulse 1")"},
        {"\x1B[2Jgone", R"("\x1B[2Jgone")"},
        {std::string("a\0b", 3), R"("a\x00b")"},
        {"tab\there\x7F", R"("tab\x09here\x7F")"},
        {"Адрес ✓ 😀", "\"Адрес ✓ 😀\""},
        {"\xC2\x9B"
         "31m",
         R"("\xC2\x9B31m")"},  // C1 CSI, UTF-8 encoded
        {"\x9B"
         "31m",
         R"("\x9B31m")"},                                       // C1 CSI, raw byte
        {"\xC0\xAF\xE0\x80\xAF", R"("\xC0\xAF\xE0\x80\xAF")"},  // overlong
        {"\xED\xA0\x80", R"("\xED\xA0\x80")"},                  // surrogate
        {"\xF4\x90\x80\x80", R"("\xF4\x90\x80\x80")"},          // beyond U+10FFFF
        {"\xE2\x9C", R"("\xE2\x9C")"},                          // cut short
        {std::string(59, 'x') + "Д", "\"" + std::string(59, 'x') + "...\""},
        {std::string(58, 'x') + "Д", "\"" + std::string(58, 'x') + "Д\""},
        {std::string(58, 'x') + "Дy", "\"" + std::string(58, 'x') + "Д...\""},
        {std::string(60, 'x'), "\"" + std::string(60, 'x') + "\""},
        {std::string(61, 'x'), "\"" + std::string(60, 'x') + "...\""},
    };
    for (const auto& [line, quoted] : cases) {
        EXPECT_EQ(QuoteLine(line), quoted) << test::PrintableText(line);
    }
}

TEST(LengthFromMicros, TruncatesToWholeMillisecondsModulo256) {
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

}  // namespace
}  // namespace nec::tool
