/*
 * Drives the recording replayer end to end. A recording is read from a file or from memory, fed
 * through ReplayStream into a ToolSink, and the printed lines, error text, PNG count and frames
 * the log never reported are compared with expectations. Those come from a manifest of real
 * recordings, from .frames.txt files beside the tool's own recordings, and from inline cases.
 * Pictures are checked by decoding each exported PNG with stb_image and comparing it pixel by
 * pixel with the canvas built by feeding the same recording through FeedPeriod. Further tests
 * cover the frame listing text, flushing before each read, and how read, parse and write errors
 * name their line.
 */
#include "tools/nec_decode/replay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/text_files.h"
#include "tests/tools/test_files.h"
#include "tools/nec_decode/png_export.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb_image.h>

namespace nec::tool {
namespace {

using test::CutSource;
using test::NecFrameMode2;
using test::NecPressMode2;
using test::ReadFile;
using test::SplitLines;
using test::TempDir;
using test::TestData;
using test::WriteFile;

// Everything one replay leaves behind; error is the text ReplayStream returned, empty when the
// replay succeeds.
struct Replayed {
    std::vector<std::string> lines;
    std::string error;
    unsigned pngs = 0;
    std::uint64_t unreported = 0;  // frames completed that the log never reported
};

// Opens the file in binary mode so CRLF line ends reach the reader unchanged, and stores every
// line the sink emits, reporting each as written. A file that cannot be opened fails the test and
// gives an empty result.
Replayed Replay(const std::filesystem::path& file, const ReplayOptions& options = {}) {
    Replayed run;
    std::FILE* in = std::fopen(file.string().c_str(), "rb");
    if (in == nullptr) {
        ADD_FAILURE() << "cannot open " << file;
        return run;
    }
    ToolSink sink(
        [&run](std::string_view line) {
            run.lines.emplace_back(line);
            return true;
        },
        options);
    // Only the file name, not the full path, goes into error messages, as the expected messages
    // show.
    run.error = ReplayStream(in, file.filename().string(), sink);
    run.pngs = sink.PngCount();
    run.unreported = sink.UnreportedFrames();
    std::fclose(in);
    return run;
}

// Splits on a whole separator and keeps empty parts: Split("a, , b", ", ") gives a, an empty part,
// then b, and text without the separator gives one part. On the last pass at is npos, so substr
// takes the rest of the text.
std::vector<std::string> Split(const std::string& text, const std::string& sep) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(sep, from);
        parts.push_back(text.substr(from, at - from));
        if (at == std::string::npos) {
            return parts;
        }
        from = at + sep.size();
    }
}

bool IsFrameListing(const std::string& line) {
    return line.starts_with("frame ");
}

// Drops the --frames listing lines, leaving what a run without --frames prints.
std::vector<std::string> LogLinesOnly(std::vector<std::string> lines) {
    std::erase_if(lines, IsFrameListing);
    return lines;
}

// --- Frame listing -------------------------------------------------------------------------

TEST(FormatFrameListing, NamesTheKindOfFrame) {
    // Each case traces the rule. A broken command complement gives invalid. Otherwise a good
    // address complement gives nec with an 8-bit A, and a broken one gives nec-ext with A built
    // from the second byte and then the first, so F1 FF reads FFF1. 00 00 00 00 is invalid because
    // 00 ^ 00 is not FF.
    const std::vector<std::pair<FrameBytesArray, std::string>> cases = {
        {{0x04, 0xFB, 0x08, 0xF7}, "frame 04 FB 08 F7 nec A=04 C=08"},
        {{0x00, 0xFF, 0x45, 0xBA}, "frame 00 FF 45 BA nec A=00 C=45"},
        {{0xFF, 0x00, 0x1A, 0xE5}, "frame FF 00 1A E5 nec A=FF C=1A"},
        // 16-bit address, low byte first on the air.
        {{0xF1, 0xFF, 0x76, 0x89}, "frame F1 FF 76 89 nec-ext A=FFF1 C=76"},
        {{0x34, 0x12, 0x0F, 0xF0}, "frame 34 12 0F F0 nec-ext A=1234 C=0F"},
        // A broken command complement makes it invalid whatever the address does.
        {{0x01, 0xFE, 0x29, 0x6D}, "frame 01 FE 29 6D invalid"},
        {{0x01, 0x02, 0x03, 0x04}, "frame 01 02 03 04 invalid"},
        {{0x00, 0x00, 0x00, 0x00}, "frame 00 00 00 00 invalid"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(FormatFrameListing(bytes), text);
    }
}

// --- Real recordings against their manifest ------------------------------------------------

using ManifestRow = std::map<std::string, std::string>;

// The first row names the columns, and every later row becomes a map from column name to cell;
// blank rows are skipped. A row with the wrong number of cells fails the test but is still kept
// with the cells it has.
std::vector<ManifestRow> ReadManifest() {
    const auto rows = SplitLines(ReadFile(TestData() / "real" / "MANIFEST.tsv"));
    std::vector<ManifestRow> manifest;
    if (rows.empty()) {
        ADD_FAILURE() << "MANIFEST.tsv is missing or empty";
        return manifest;
    }
    const auto header = Split(rows.front(), "\t");
    for (std::size_t i = 1; i < rows.size(); ++i) {
        if (rows[i].empty()) {
            continue;
        }
        const auto cells = Split(rows[i], "\t");
        EXPECT_EQ(cells.size(), header.size()) << rows[i];
        ManifestRow row;
        for (std::size_t c = 0; c < header.size() && c < cells.size(); ++c) {
            row[header[c]] = cells[c];
        }
        manifest.push_back(std::move(row));
    }
    return manifest;
}

// "3 x LINE; LINE" -> the lines; "no lines" -> none.
std::vector<std::string> ExpandExpectedLines(const std::string& cell) {
    std::vector<std::string> lines;
    if (cell == "no lines") {
        return lines;
    }
    // For example, "2 x A; B" gives A, A, B. The count is taken only when everything before " x "
    // is digits, so a line that itself holds " x " stays whole.
    for (const std::string& item : Split(cell, "; ")) {
        const std::size_t x = item.find(" x ");
        int times = 1;
        std::string text = item;
        if (x != std::string::npos && x > 0 &&
            std::all_of(item.begin(), item.begin() + static_cast<std::ptrdiff_t>(x),
                        [](char c) { return c >= '0' && c <= '9'; })) {
            times = std::stoi(item.substr(0, x));
            text = item.substr(x + 3);
        }
        lines.insert(lines.end(), static_cast<std::size_t>(times), text);
    }
    return lines;
}

TEST(RealRecordings, ManifestListsEveryRecording) {
    std::vector<std::string> listed;
    for (const auto& row : ReadManifest()) {
        listed.push_back(row.at("file"));
    }
    std::vector<std::string> present;
    // Only .mode2 files count, so other files in the folder need no manifest row.
    for (const auto& e : std::filesystem::directory_iterator(TestData() / "real")) {
        if (e.path().extension() == ".mode2") {
            present.push_back(e.path().filename().string());
        }
    }
    std::sort(listed.begin(), listed.end());
    std::sort(present.begin(), present.end());
    EXPECT_EQ(listed, present);
    // This keeps an empty folder and an empty manifest from agreeing trivially.
    EXPECT_GE(listed.size(), 16U);
}

TEST(RealRecordings, PrintExactlyTheExpectedLogLines) {
    for (const auto& row : ReadManifest()) {
        SCOPED_TRACE(row.at("file"));
        const Replayed run = Replay(TestData() / "real" / row.at("file"));
        EXPECT_EQ(run.error, "");
        EXPECT_EQ(run.lines, ExpandExpectedLines(row.at("expected_log_lines")));
        // --frames only adds lines.
        const Replayed listed =
            Replay(TestData() / "real" / row.at("file"), {.pngDir = {}, .frames = true});
        EXPECT_EQ(LogLinesOnly(listed.lines), run.lines);
    }
}

// Recordings whose frames cannot come out of whole-millisecond lengths, and why.
const std::map<std::string, std::string> kUndecodable = {
    {"irremote-nec-addr-f1-cmd-76-tinyirsender.mode2",
     "header space 5250 us reads as 5, not a frame start, and one 2000 us one-bit space reads "
     "as a repeat code"},
};

// The frame kind the source's complement check implies ("addr: yes; cmd: yes" and so on).
std::string ExpectedKind(const std::string& complements) {
    // This check comes first, so a broken command complement means invalid whatever the address
    // does, just as FormatFrameListing decides.
    if (complements.find("cmd: no") != std::string::npos) {
        return "invalid";
    }
    if (complements.find("addr: no") != std::string::npos) {
        return "nec-ext";
    }
    return "nec";
}

TEST(RealRecordings, FramesAgreeWithTheSourceDecode) {
    for (const auto& row : ReadManifest()) {
        const std::string& file = row.at("file");
        SCOPED_TRACE(file);
        const Replayed run = Replay(TestData() / "real" / file, {.pngDir = {}, .frames = true});
        std::vector<std::string> frames;  // "B0 B1 B2 B3" in order of completion
        std::vector<std::string> distinct;
        for (const std::string& line : run.lines) {
            if (!IsFrameListing(line)) {
                continue;
            }
            // A listing line is "frame " (6 characters), the four bytes in 11 characters, a space,
            // then the kind starting at 18.
            const std::string bytes = line.substr(6, 11);
            frames.push_back(bytes);
            // distinct keeps the order in which bytes are first seen, and the manifest's
            // frame_bytes_hex must list them in that same order.
            if (std::find(distinct.begin(), distinct.end(), bytes) == distinct.end()) {
                distinct.push_back(bytes);
            }
            const std::string kind = line.substr(18, line.find(' ', 18) - 18);
            EXPECT_EQ(kind, ExpectedKind(row.at("complements_byte2_byte4"))) << line;
        }
        // Recordings known to give nothing are checked only for giving no frames; their manifest
        // counts are not compared.
        if (const auto why = kUndecodable.find(file); why != kUndecodable.end()) {
            SCOPED_TRACE(why->second);
            EXPECT_TRUE(frames.empty());
            continue;
        }
        EXPECT_EQ(frames.size(), std::stoul(row.at("full_frames")));
        EXPECT_EQ(distinct, Split(row.at("frame_bytes_hex"), ", "));
    }
}

// --- Our own recordings: exact lines and pictures ------------------------------------------

// Replays every drawing onto one canvas, as the window does, keeping the picture after each.
class PictureSink final : public OutputSink {
  public:
    void AppendLine(std::string_view /*line*/) override {}
    void Draw(const Drawing& drawing) override {
        // Drawings build up on one canvas, and each picture is a copy, so later drawings do not
        // change earlier pictures.
        drawing.ReplayOn(canvas_);
        pictures.push_back(std::make_unique<Canvas>(canvas_));
    }
    std::vector<std::unique_ptr<Canvas>> pictures;

  private:
    Canvas canvas_;
};

// Feeds the recording period by period through FeedPeriod with no pause between reports, and every
// Draw adds one picture. Reading stops at the first status other than Period, and by then the
// reader must report no error.
std::vector<std::unique_ptr<Canvas>> WindowPictures(const std::filesystem::path& file) {
    PictureSink sink;
    NoSleeper noPause;
    CaptureState state;
    state.CaptureForm = &sink;
    state.ReportPause = &noPause;
    const std::string text = ReadFile(file);
    MemorySource source(text);
    RecordingReader reader(source);
    Period period;
    while (reader.Next(period) == RecordingReader::Status::Period) {
        FeedPeriod(state, period);
    }
    EXPECT_EQ(reader.Error(), "");
    return std::move(sink.pictures);
}

// Decodes a PNG and checks it is the canvas, pixel for pixel, as 8-bit RGB.
void ExpectPngShows(const std::filesystem::path& png, const Canvas& canvas) {
    int w = 0;
    int h = 0;
    int channels = 0;
    // Asking for 0 channels keeps the file's own channel count, so a PNG saved with alpha or in
    // gray fails the check below; the pointer frees the pixels with stbi_image_free.
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load(png.string().c_str(), &w, &h, &channels, 0), stbi_image_free);
    ASSERT_NE(pixels, nullptr) << png << ": " << stbi_failure_reason();
    ASSERT_EQ(w, kDiagramWidth);
    ASSERT_EQ(h, kDiagramHeight);
    ASSERT_EQ(channels, 3);
    // Mismatches are counted rather than asserted pixel by pixel, so each image gives at most one
    // failure message.
    int wrong = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The offset is computed in size_t, at three bytes per pixel, with rows laid out one
            // after another.
            const stbi_uc* p = pixels.get() + (static_cast<std::size_t>(y) * w + x) * 3;
            const Color c = canvas.Pixel(x, y);
            if (p[0] != c.r || p[1] != c.g || p[2] != c.b) {
                ++wrong;
            }
        }
    }
    EXPECT_EQ(wrong, 0) << png;
}

struct OwnRecording {
    std::string name;
    unsigned pngs;
};

// pngs is both the number of PNGs the replay must write and the number of pictures the window must
// draw.
const std::vector<OwnRecording> kOwnRecordings = {
    {"clean-repeats", 1},
    {"jitter", 2},
    {"ext-address", 1},  // the extended frame fails the check: no picture for it
};

TEST(OwnRecordings, ExactLinesAndPictures) {
    for (const auto& rec : kOwnRecordings) {
        SCOPED_TRACE(rec.name);
        const auto mode2 = TestData() / "own" / (rec.name + ".mode2");
        const auto expected = SplitLines(ReadFile(TestData() / "own" / (rec.name + ".frames.txt")));
        ASSERT_FALSE(expected.empty());

        // Without --frames and without a PNG folder, the replay prints the expected lines minus
        // the frame listings.
        EXPECT_EQ(Replay(mode2).lines, LogLinesOnly(expected));

        TempDir dir;
        const Replayed run = Replay(mode2, {.pngDir = dir.path().string(), .frames = true});
        EXPECT_EQ(run.error, "");
        EXPECT_EQ(run.lines, expected);
        EXPECT_EQ(run.pngs, rec.pngs);

        const auto pictures = WindowPictures(mode2);
        ASSERT_EQ(pictures.size(), rec.pngs);
        std::vector<std::string> names;
        // PNG i, named by FramePngPath with an empty folder, must show picture i - 1, so files are
        // numbered from 1 in drawing order.
        for (unsigned i = 1; i <= rec.pngs; ++i) {
            names.push_back(FramePngPath("", i));
            ExpectPngShows(dir / names.back(), *pictures[i - 1]);
        }
        EXPECT_EQ(dir.Entries(), names);  // no temporary file left over
    }
}

TEST(OwnRecordings, PictureAfterRepeatsShowsTheLastRepeatCode) {
    // The report comes at the idle gap after three repeat codes: position 1 holds the last
    // repeat's 9 ms burst, positions 2 on short marks; the gap itself (length 0) is the
    // fourth space, the 40 and 96 ms gaps before it draw nothing.
    const auto pictures = WindowPictures(TestData() / "own" / "clean-repeats.mode2");
    ASSERT_EQ(pictures.size(), 1U);
    const Canvas& c = *pictures[0];
    // Position 1 spans columns 10 to 69 in fuchsia, and position 2 starts at column 70.
    EXPECT_EQ(c.Pixel(9, 20), clBlack);
    EXPECT_EQ(c.Pixel(10, 5), clFuchsia);
    EXPECT_EQ(c.Pixel(69, 29), clFuchsia);
    EXPECT_EQ(c.Pixel(69, 4), clBlack);
    EXPECT_EQ(c.Pixel(70, 5), clYellow);   // short mark, position 2
    EXPECT_EQ(c.Pixel(77, 29), clYellow);  // its right side reaches row 29
    EXPECT_EQ(c.Pixel(72, 29), clBlack);   // open at the bottom
    EXPECT_EQ(c.Pixel(78, 5), clYellow);   // position 3 follows at once: its space is 96
    EXPECT_EQ(c.Pixel(94, 23), clLime);    // position 4: the reporting gap as bit 0
    EXPECT_EQ(c.Pixel(94, 22), clBlack);
}

// --- What other tools write -----------------------------------------------------------------

struct Fixture {
    std::string file;          // in testdata/own; NAME.frames.txt holds what --frames prints
    std::uint64_t unreported;  // frames the log never reports
};

// unreported is the count of frames in each fixture that the log never reports; each fixture's
// full listing lives in the .frames.txt file FramesFile names.
const std::vector<Fixture> kFixtures = {
    {"clean-repeats.mode2", 0},   {"jitter.mode2", 0},  // CRLF
    {"ext-address.mode2", 1},     {"mode2-banner.mode2", 0},
    {"mode2-carrier.mode2", 1},   {"ir-ctl.ir-ctl", 2},
    {"ir-ctl-carrier.ir-ctl", 1}, {"pronto-8bit.pronto", 2},
    {"pronto-16bit.pronto", 1},   {"bom.mode2", 0},
    {"crlf.pronto", 1},           {"timeout-split.mode2", 1},
};

std::filesystem::path FramesFile(const std::string& file) {
    // The stem up to the first dot names the frames file: ir-ctl-carrier.ir-ctl gives
    // ir-ctl-carrier.frames.txt.
    return TestData() / "own" / (file.substr(0, file.find('.')) + ".frames.txt");
}

TEST(Fixtures, GiveTheirFramesAndCountWhatTheLogNeverReported) {
    for (const auto& fixture : kFixtures) {
        SCOPED_TRACE(fixture.file);
        const auto expected = SplitLines(ReadFile(FramesFile(fixture.file)));
        ASSERT_FALSE(expected.empty());
        const Replayed listed =
            Replay(TestData() / "own" / fixture.file, {.pngDir = {}, .frames = true});
        EXPECT_EQ(listed.error, "");
        EXPECT_EQ(listed.lines, expected);
        EXPECT_EQ(listed.unreported, fixture.unreported);
        // The plain run must print the same log lines without the listings.
        EXPECT_EQ(Replay(TestData() / "own" / fixture.file).lines, LogLinesOnly(expected));
    }
}

TEST(Fixtures, MalformedOnesNameTheirLine) {
    // Each message has the form file:line: reason: and then the quoted line, cut with ... when it
    // is long. In the Pronto case 0x0022 + 0x0002 is 34 + 2 = 36 pairs, so 72 words are needed
    // against the 70 present.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"bad-pronto-count.pronto",
         "bad-pronto-count.pronto:1: the Pronto counts 0022 + 0002 make 36 burst pairs (72 "
         "words after the first four), the line has 70: \"0000 006D 0022 0002 0156 00AB 0015 "
         "0015 0015 0015 0015 0015 ...\""},
        {"bad-plus.ir-ctl",
         R"(bad-plus.ir-ctl:1: "+": no duration after the sign: "+9000 -4500 +562 -563 + -1688 )"
         R"(+562 # timeout 125000")"},
        {"bad-switch.mode2",
         R"(bad-switch.mode2:21: an ir-ctl line in a mode2 recording (decided by line 1): )"
         R"("+562 -563 +562 -1688 +562 -563")"},
    };
    for (const auto& [file, error] : cases) {
        EXPECT_EQ(Replay(TestData() / "own" / file).error, error);
    }
}

TEST(ToolSink, CountsFramesTheLogNeverReported) {
    struct Case {
        std::string name;
        std::string mode2;
        std::uint64_t unreported;
    };
    // As the first two counts show, NecPressMode2 with false leaves its frame unreported and with
    // true does not; a lone space gives no frame at all.
    const std::vector<Case> cases = {
        {"single press", NecPressMode2(0x04, 0x08, false), 1},
        {"reported press", NecPressMode2(0x04, 0x08, true), 0},
        {"a start space drops the held frame",
         NecPressMode2(0x04, 0x08, false) + NecPressMode2(0x05, 0x09, true), 1},
        {"16-bit address", NecFrameMode2({0x34, 0x12, 0x08, 0xF7}, true), 1},
        {"failed check", NecFrameMode2({0x04, 0xFB, 0x08, 0xF8}, true), 1},
        {"nothing", "space 1\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The name x appears only in messages, and the empty options mean neither listings nor
        // PNGs.
        ToolSink sink([](std::string_view) { return true; }, {});
        MemorySource source(c.mode2);
        EXPECT_EQ(ReplayStream(source, "x", sink), "");
        EXPECT_EQ(sink.UnreportedFrames(), c.unreported);
    }
}

// The replay flushes its output whenever it is about to wait for input: a press's lines are
// out before the next press is asked for.
TEST(ReplayStreaming, FlushesBeforeEachWaitForInput) {
    const std::string first = NecPressMode2(0x04, 0x08, true);
    const std::string text = first + NecPressMode2(0x05, 0x09, true);
    std::vector<std::string> lines;
    std::vector<std::size_t> flushedAt;
    // The flush callback records how many lines were out at each flush.
    ToolSink sink(
        [&lines](std::string_view line) {
            lines.emplace_back(line);
            return true;
        },
        {.pngDir = {}, .frames = true},
        [&] {
            flushedAt.push_back(lines.size());
            return true;
        });
    // CutSource hands out the text in two reads, split where the second press begins, and a third
    // read finds the end.
    CutSource source(text, {first.size()});
    EXPECT_EQ(ReplayStream(source, "pipe", sink), "");
    // Each press gives a frame listing and then its log line, so there are four lines.
    ASSERT_EQ(lines.size(), 4U);
    EXPECT_EQ(lines[1], "Адрес: 04 Команда:08");
    // Before the first read, before the second press, before the end.
    EXPECT_EQ(flushedAt, (std::vector<std::size_t>{0, 2, 4}));
    EXPECT_EQ(source.reads, 3);
}

TEST(ReplayErrors, OutputThatCannotBeWrittenSaysWhy) {
    const std::string text = NecPressMode2(0x04, 0x08, true);
    {
        ToolSink sink(
            [](std::string_view) {
                // The line writer fails with ENOSPC set, and the expected message carries the text
                // strerror gives for it.
                errno = ENOSPC;
                return false;
            },
            {.pngDir = {}, .frames = true});
        MemorySource source(text);
        const std::string frameLine = std::to_string(3 + 64);  // the 32nd bit's space
        EXPECT_EQ(ReplayStream(source, "rec", sink),
                  "rec:" + frameLine + ": cannot write the output: " + std::strerror(ENOSPC));
    }
    {
        // Here lines are written but the flush fails with EPIPE; nothing has been read yet, so the
        // message has no line number.
        ToolSink sink([](std::string_view) { return true; }, {},
                      [] {
                          errno = EPIPE;
                          return false;
                      });
        MemorySource source(text);
        // The first flush comes before the first read.
        EXPECT_EQ(ReplayStream(source, "rec", sink),
                  std::string("rec: cannot write the output: ") + std::strerror(EPIPE));
    }
}

// --- Errors ---------------------------------------------------------------------------------

TEST(ReplayErrors, NameTheLineAndStopThere) {
    // The cases are: a comment line and a blank line that still count toward line numbers (the bad
    // line is the sixth), a CRLF file, a 20-digit duration, an unknown word, and a 100-character
    // line quoted as its first 60 characters followed by ....
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"# header\n\npulse 9000\nspace 4500\npulse 560\nspace x\npulse 560\n",
         "rec.mode2:6: duration is not a number: \"space x\""},
        {"pulse 9000\r\nspace -4500\r\n", R"(rec.mode2:2: negative duration: "space -4500")"},
        {"pulse 99999999999999999999\n",
         R"(rec.mode2:1: duration does not fit in 64 bits: "pulse 99999999999999999999")"},
        {"pulse 1\nspace 1\nmark 38000\n",
         R"(rec.mode2:3: expected "pulse N", "space N" or "timeout N": "mark 38000")"},
        {"pulse 1\n" + std::string(100, 'z') + "\n",
         R"(rec.mode2:2: expected "pulse N", "space N" or "timeout N": ")" + std::string(60, 'z') +
             "...\""},
    };
    for (const auto& [text, message] : cases) {
        TempDir dir;
        WriteFile(dir / "rec.mode2", text);
        const Replayed run = Replay(dir / "rec.mode2");
        EXPECT_EQ(run.error, message);
    }
}

TEST(ReplayErrors, LinesBeforeABadLineStayPrinted) {
    TempDir dir;
    const std::string clean = ReadFile(TestData() / "own" / "clean-repeats.mode2");
    // One bad line follows a complete recording: the lines printed before it stay, and the error
    // names the line just past the clean text.
    WriteFile(dir / "rec.mode2", clean + "pulse ?\n");
    const Replayed run = Replay(dir / "rec.mode2");
    EXPECT_EQ(run.lines.size(), 4U);
    EXPECT_NE(run.error.find(":" + std::to_string(SplitLines(clean).size() + 1) + ":"),
              std::string::npos)
        << run.error;
}

TEST(ReplayErrors, UnwritablePictureStopsAtItsLineAndLeavesNoFile) {
    TempDir dir;
    const auto out = dir / "png";
    std::filesystem::create_directory(out);
    // A folder in the way of the temporary file makes the first export fail.
    std::filesystem::create_directory(out / "frame-0001.png.tmp");
    const Replayed run =
        Replay(TestData() / "own" / "clean-repeats.mode2", {.pngDir = out.string()});
    const auto lines = SplitLines(ReadFile(TestData() / "own" / "clean-repeats.mode2"));
    const std::size_t gapLine = lines.size();  // the timeout line at the end reports
    EXPECT_TRUE(run.error.starts_with("clean-repeats.mode2:" + std::to_string(gapLine) +
                                      ": cannot create "))
        << run.error;
    EXPECT_NE(run.error.find("frame-0001.png.tmp"), std::string::npos);
    // The failed export counts no picture.
    EXPECT_EQ(run.pngs, 0U);
    // Once the blocking folder is removed, the folder must be empty, so no PNG and no partial file
    // was left.
    std::filesystem::remove(out / "frame-0001.png.tmp");
    EXPECT_TRUE(std::filesystem::is_empty(out));
}

}  // namespace
}  // namespace nec::tool
