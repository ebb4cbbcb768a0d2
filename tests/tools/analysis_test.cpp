// The analysis decoder on real recordings, its JSON, and how far each decoder reaches when a
// receiver stretches or shortens every mark.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "decoder/nec_analysis.h"
#include "decoder/nec_decoder.h"
#include "tests/support/nec_waveform.h"
#include "tests/support/text_files.h"
#include "tests/tools/test_files.h"
#include "tools/nec_decode/analysis_tap.h"
#include "tools/nec_decode/json_output.h"
#include "tools/nec_decode/recording.h"
#include "tools/nec_decode/replay.h"

namespace nec::tool {
namespace {

using analysis::Analyser;
using analysis::Frame;
using analysis::Repeat;
using test::HexBytes;
using test::ReadFile;
using test::TestData;

std::vector<Period> ReadPeriods(const std::filesystem::path& file) {
    const std::string content = ReadFile(file);
    MemorySource source(content);
    RecordingReader reader(source);
    std::vector<Period> periods;
    Period p;
    while (reader.Next(p) == RecordingReader::Status::Period) {
        periods.push_back(p);
    }
    EXPECT_EQ(reader.Error(), "") << file;
    return periods;
}

struct Found final : analysis::Listener {
    void OnFrame(const Frame& frame) override { frames.push_back(HexBytes(frame.bytes)); }
    void OnRepeat(const Repeat& repeat) override {
        if (repeat.afterFrame) {
            ++repeats;
        } else {
            ++orphanRepeats;
        }
    }
    std::vector<std::string> frames;
    int repeats = 0;
    int orphanRepeats = 0;
};

Found Analyse(const std::vector<Period>& periods) {
    Found found;
    Analyser analyser(found);
    for (const Period& p : periods) {
        p.kind == PeriodKind::Mark ? analyser.Mark(p.micros) : analyser.Space(p.micros);
    }
    analyser.Finish();
    return found;
}

// MANIFEST.tsv, each row by its column names.
std::vector<std::map<std::string, std::string>> Manifest() {
    std::ifstream in(TestData() / "real" / "MANIFEST.tsv");
    std::vector<std::map<std::string, std::string>> rows;
    std::vector<std::string> names;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream split(line);
        std::string cell;
        while (std::getline(split, cell, '\t')) {
            cells.push_back(cell);
        }
        if (names.empty()) {
            names = cells;
            continue;
        }
        std::map<std::string, std::string> row;
        for (std::size_t i = 0; i < cells.size() && i < names.size(); ++i) {
            row[names[i]] = cells[i];
        }
        rows.push_back(row);
    }
    return rows;
}

// "80 70 9F 60, 80 70 C0 3F" as "80709f60", "8070c03f".
std::vector<std::string> ListedBytes(const std::string& text) {
    std::vector<std::string> list;
    std::string current;
    for (const char c : text) {
        if (c == ',') {
            list.push_back(current);
            current.clear();
        } else if (c != ' ') {
            current += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    list.push_back(current);
    return list;
}

// Every recording decodes to the frames and repeat codes its manifest lists: the distinct
// bytes in order, the number of frames and of repeat codes.
TEST(AnalysisRecordings, EveryRealRecordingDecodesAsItsManifestSays) {
    const auto rows = Manifest();
    ASSERT_EQ(rows.size(), 16U);
    for (const auto& row : rows) {
        const std::string& file = row.at("file");
        SCOPED_TRACE(file);
        const Found found = Analyse(ReadPeriods(TestData() / "real" / file));
        std::vector<std::string> distinct;
        for (const std::string& f : found.frames) {
            if (std::find(distinct.begin(), distinct.end(), f) == distinct.end()) {
                distinct.push_back(f);
            }
        }
        EXPECT_EQ(distinct, ListedBytes(row.at("frame_bytes_hex")));
        EXPECT_EQ(found.frames.size(), std::stoul(row.at("full_frames")));
        EXPECT_EQ(found.repeats, std::stoi(row.at("repeat_codes")));
        EXPECT_EQ(found.orphanRepeats, 0);
    }
}

// The replay with --json, as the tool runs it: the objects of one stream.
std::vector<std::string> JsonReplay(const std::string& recording, std::string* notes = nullptr,
                                    bool json = true) {
    std::vector<std::string> lines;
    ReplayOptions options;
    options.json = json;
    ToolSink sink(
        [&lines](std::string_view line) {
            lines.emplace_back(line);
            return true;
        },
        options);
    AnalysisTap tap(
        json, [&sink](std::string_view line) { sink.Write(line); },
        [notes](std::string_view note) {
            if (notes != nullptr) {
                *notes += std::string(note) + "\n";
            }
        });
    sink.SetTap(&tap);
    MemorySource source(recording);
    EXPECT_EQ(ReplayStream(source, "rec", sink), "");
    return lines;
}

std::string Mode2(const std::vector<std::pair<char, int>>& periods) {
    std::string text;
    for (const auto& [kind, us] : periods) {
        text += kind == '+' ? "pulse " : "space ";
        text += std::to_string(us) + "\n";
    }
    return text;
}

// A frame of 04 FB 08 F7 at nominal timing with the leader space given, after `before`.
std::string FrameText(int leaderSpace, int gapBefore) {
    std::vector<std::pair<char, int>> p{{'-', gapBefore}, {'+', 9000}, {'-', leaderSpace}};
    const FrameBytesArray bytes{0x04, 0xFB, 0x08, 0xF7};
    for (int bit = 0; bit < 32; ++bit) {
        const bool one = ((bytes[static_cast<std::size_t>(bit / 8)] >> (bit % 8)) & 1U) != 0;
        p.emplace_back('+', 560);
        p.emplace_back('-', one ? 1690 : 560);
    }
    p.emplace_back('+', 560);
    return Mode2(p);
}

TEST(AnalysisJson, OneStreamOfFramesRepeatsAndWindowLines) {
    const std::string text =
        FrameText(4500, 100000) + Mode2({{'-', 40000}, {'+', 9000}, {'-', 2250}, {'+', 560}});
    const std::vector<std::string> expected{
        R"({"type":"frame","protocol":"nec","bytes":"04fb08f7","scancode":"0x0408",)"
        R"("address":"0x04","command":"0x08","leader":"nec","repeated":false,)"
        R"("start_us":100000,"leader_mark_us":9000.0,"leader_space_us":4500.0,)"
        R"("mark_us":560.0,"zero_space_us":560.0,"one_space_us":1690.0,"trailer_us":560.0,)"
        R"("unit_us":562.5,"window":"same"})",
        R"({"type":"window","line":"Адрес: 04 Команда:08 REPEAT","end_us":219230})",
        R"({"type":"repeat","after_frame":true,"protocol":"nec","bytes":"04fb08f7",)"
        R"("scancode":"0x0408","address":"0x04","command":"0x08","start_us":207980,)"
        R"("mark_us":9000.0,"space_us":2250.0,"trailer_us":560.0,"window":"same"})",
    };
    EXPECT_EQ(JsonReplay(text), expected);
}

// A frame cut short leaves the window's decoder counting bits; the next frame's leader space
// of 3980 us does not reset it, so it misses that frame.
TEST(AnalysisJson, DiagnosisWhereTheWindowsDecoderDisagrees) {
    std::string cut = FrameText(4500, 100000);
    cut.resize(cut.find("pulse", cut.find("pulse 560") + 200));  // a few bits only
    const std::string text = cut + FrameText(3980, 30000);

    std::string notes;
    const std::vector<std::string> lines = JsonReplay(text, &notes);
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_NE(lines[0].find(R"("window":"missed","diagnosis":[{"period":"leader space",)"
                            R"("us":3980,"window_ms":[4,4],"reads_ms":3,"by_us":-20,)"
                            R"("text":"leader space 3980 us: under the 4 ms window (4000-4999 )"
                            R"(us) by 20 us, reads as 3 ms"}]})"),
              std::string::npos)
        << lines[0];
    EXPECT_EQ(notes, "");

    // Without --json: nothing on standard output, one note.
    EXPECT_TRUE(JsonReplay(text, &notes, false).empty());
    EXPECT_TRUE(notes.starts_with("frame 04fb08f7 at "));
    EXPECT_NE(notes.find(" us: the window's decoder missed it; "), std::string::npos) << notes;
    EXPECT_TRUE(
        notes.ends_with("; leader space 3980 us: under the 4 ms window (4000-4999 us) "
                        "by 20 us, reads as 3 ms\n"))
        << notes;
}

TEST(AnalysisJson, StringsEscapedUtf8Kept) {
    const std::vector<std::pair<std::string, std::string>> rows{
        {"Адрес: 04", R"("Адрес: 04")"},
        {R"(a "b" \c)", R"("a \"b\" \\c")"},
        {"tab\there\nline\r", R"("tab\there\nline\r")"},
        {std::string("\x01\x1f\x7f", 3), R"("\u0001\u001f\u007f")"},
        {"", R"("")"},
    };
    for (const auto& [text, json] : rows) {
        std::string out;
        AppendJsonString(out, text);
        EXPECT_EQ(out, json);
    }
}

TEST(AnalysisJson, CodesAsRcCoreSplitsThem) {
    const std::vector<std::pair<FrameBytesArray, std::string>> rows{
        {{0x04, 0xFB, 0x08, 0xF7},
         R"("protocol":"nec","bytes":"04fb08f7","scancode":"0x0408","address":"0x04",)"
         R"("command":"0x08")"},
        {{0x41, 0xEA, 0x48, 0xB7},
         R"("protocol":"necx","bytes":"41ea48b7","scancode":"0x41ea48","address":"0x41ea",)"
         R"("command":"0x48")"},
        {{0x41, 0xEA, 0x48, 0xB6},
         R"("protocol":"nec32","bytes":"41ea48b6","scancode":"0xea41b648",)"
         R"("address":"0xea41","command":"0xb648")"},
    };
    for (const auto& [bytes, fields] : rows) {
        Frame frame;
        frame.bytes = bytes;
        frame.scancode = analysis::ScancodeOf(bytes);
        std::string out;
        AppendFrameJson(out, frame, {});
        EXPECT_NE(out.find(fields), std::string::npos) << out;
    }
}

// ---------------------------------------------------------------------------------------------
// Every mark of a real recording moved by the same amount, the space after it the other way,
// as a receiver that stretches or shortens marks would: the range of shifts in which each
// decoder still decodes every frame and repeat code.

struct Everything {
    std::vector<std::string> frames;
    int repeats = 0;
};

class WindowSide final : public OutputSink {
  public:
    void AppendLine(std::string_view line) override {
        repeats += line.ends_with(" REPEAT") ? 1 : 0;
    }
    void Draw(const Drawing& /*drawing*/) override {}
    void FrameCompleted(const FrameBytesArray& bytes) override {
        frames.push_back(HexBytes(bytes));
    }
    std::vector<std::string> frames;
    int repeats = 0;
};

std::vector<Period> Shifted(std::vector<Period> periods, int shift) {
    for (std::size_t i = 0; i + 1 < periods.size(); ++i) {
        if (periods[i].kind == PeriodKind::Mark) {
            periods[i].micros = static_cast<std::uint64_t>(
                std::max<std::int64_t>(0, static_cast<std::int64_t>(periods[i].micros) + shift));
            periods[i + 1].micros = static_cast<std::uint64_t>(std::max<std::int64_t>(
                0, static_cast<std::int64_t>(periods[i + 1].micros) - shift));
        }
    }
    return periods;
}

bool WindowDecodesAll(const std::vector<Period>& periods, const Everything& all) {
    WindowSide sink;
    NoSleeper noPause;
    CaptureState state;
    state.CaptureForm = &sink;
    state.ReportPause = &noPause;
    for (const Period& p : periods) {
        FeedPeriod(state, p);
    }
    return sink.frames == all.frames && sink.repeats == all.repeats;
}

bool AnalyserDecodesAll(const std::vector<Period>& periods, const Everything& all) {
    const Found found = Analyse(periods);
    return found.frames == all.frames && found.repeats == all.repeats;
}

// The widest range of shifts around 0, in steps of 10 us, in which `decodes` holds.
template <class Decodes>
std::pair<int, int> Range(const std::vector<Period>& periods, Decodes decodes) {
    int low = 0;
    while (low > -400 && decodes(Shifted(periods, low - 10))) {
        low -= 10;
    }
    int high = 0;
    while (high < 400 && decodes(Shifted(periods, high + 10))) {
        high += 10;
    }
    return {low, high};
}

TEST(AnalysisSweep, MarksShiftedFromMinus400ToPlus400) {
    for (const char* file : {"sigrok-nec-ext-ceiling-addr-41ea.mode2", "lirc-longpress.mode2",
                             "lirc-space-enc-3-avr240.mode2"}) {
        SCOPED_TRACE(file);
        const std::vector<Period> periods = ReadPeriods(TestData() / "real" / file);
        const Found reference = Analyse(periods);
        const Everything all{reference.frames, reference.repeats};
        ASSERT_TRUE(WindowDecodesAll(periods, all));

        const auto window = Range(periods, [&](const auto& p) { return WindowDecodesAll(p, all); });
        const auto analysis =
            Range(periods, [&](const auto& p) { return AnalyserDecodesAll(p, all); });
        std::printf("sweep %s: window's decoder %+d..%+d us, analysis decoder %+d..%+d us\n", file,
                    window.first, window.second, analysis.first, analysis.second);
        // The analysis decoder reaches at least as far both ways, and never decodes a wrong
        // frame anywhere in the sweep.
        EXPECT_LE(analysis.first, window.first);
        EXPECT_GE(analysis.second, window.second);
        for (int shift = -400; shift <= 400; shift += 10) {
            for (const std::string& f : Analyse(Shifted(periods, shift)).frames) {
                EXPECT_NE(std::find(all.frames.begin(), all.frames.end(), f), all.frames.end())
                    << "shift " << shift;
            }
        }
    }
}

}  // namespace
}  // namespace nec::tool
