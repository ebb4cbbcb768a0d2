#include "tools/nec_decode/learn.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "tests/support/nec_waveform.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_files.h"
#include "tests/tools/export_peers.h"
#include "tools/nec_decode/replay.h"

namespace nec::tool {
namespace {

using test::ReadFile;
using test::SplitLines;
using test::TempDir;
using test::TempStream;
using test::WriteFile;

constexpr double kPeriod = 108'000.0;

// Key presses as a remote sends them: the frame, then a repeat code every 108 ms while held,
// then a pause before the next key.
class Presses {
  public:
    explicit Presses(test::NecTiming timing = test::NecTiming::Nominal()) : encoder_(timing) {
        encoder_.Space(200'000);
    }
    Presses& Press(const FrameBytesArray& bytes, int repeats = 1) {
        encoder_.Frame(bytes);
        FillPeriod();
        for (int i = 0; i < repeats; ++i) {
            encoder_.Repeat();
            FillPeriod();
        }
        encoder_.Space(300'000);
        mark_ = encoder_.Periods().size();
        return *this;
    }
    [[nodiscard]] const std::vector<test::TimedPeriod>& Periods() const {
        return encoder_.Periods();
    }
    void FeedTo(PeriodObserver& observer) const {
        for (const test::TimedPeriod& p : encoder_.Periods()) {
            observer.Period(p.mark, static_cast<std::uint64_t>(p.us));
        }
    }
    [[nodiscard]] std::string Mode2() const {
        std::string text;
        for (const test::TimedPeriod& p : encoder_.Periods()) {
            text += (p.mark ? "pulse " : "space ") + std::to_string(static_cast<long>(p.us)) + "\n";
        }
        return text;
    }

  private:
    // The space that makes the last frame or repeat code, with its gap, last 108 ms.
    void FillPeriod() {
        const auto& all = encoder_.Periods();
        const double used =
            std::accumulate(all.begin() + static_cast<std::ptrdiff_t>(mark_), all.end(), 0.0,
                            [](double s, const test::TimedPeriod& p) { return s + p.us; });
        encoder_.Space(kPeriod - used);
        mark_ = all.size();
    }

    test::NecEncoder encoder_;
    std::size_t mark_ = 1;
};

FrameBytesArray Nec(std::uint8_t address, std::uint8_t command) {
    return test::NecBytes(address, command);
}

struct NameListRow {
    std::string nameList;
    std::vector<std::string> names;
    std::string error;
};

TEST(NameList, CommaSeparated) {
    const std::vector<NameListRow> rows = {
        {"KEY_POWER", {"KEY_POWER"}, ""},
        {"KEY_POWER,KEY_MUTE", {"KEY_POWER", "KEY_MUTE"}, ""},
        {" KEY_POWER , Громкость + ", {"KEY_POWER", "Громкость +"}, ""},
        {"A,,B", {}, "--learn: an empty name"},
        {"A,", {}, "--learn: an empty name"},
        {",A", {}, "--learn: an empty name"},
        {" ", {}, "--learn: an empty name"},
        {"A,B,A", {}, "--learn: the name 'A' is given twice"},
        {"A,B\tC", {}, "--learn: the name 'B\tC' holds a control character"},
        {"@", {}, "--learn @FILE needs a file name"},
    };
    for (const NameListRow& row : rows) {
        std::vector<std::string> names;
        EXPECT_EQ(ParseNameList(row.nameList, names), row.error) << row.nameList;
        if (row.error.empty()) {
            EXPECT_EQ(names, row.names) << row.nameList;
        }
    }
}

TEST(NameList, OneNameALineFromAFile) {
    const std::vector<NameListRow> rows = {
        {"\xEF\xBB\xBFKEY_POWER\r\n\r\n# the volume\r\n  KEY_VOLUMEUP  \r\nKEY_VOLUMEDOWN",
         {"KEY_POWER", "KEY_VOLUMEUP", "KEY_VOLUMEDOWN"},
         ""},
        {"A\nB\n\nA\n", {}, "keys.txt:4: the name 'A' is given twice"},
        {"\n# nothing\n", {}, "keys.txt: no key names in it"},
        {"", {}, "keys.txt: no key names in it"},
    };
    TempDir dir;
    const std::string path = (dir / "keys.txt").string();
    for (const NameListRow& row : rows) {
        WriteFile(path, row.nameList);
        std::vector<std::string> names;
        std::string error = ParseNameList("@" + path, names);
        if (const auto at = error.find("keys.txt"); at != std::string::npos) {
            error = error.substr(at);
        }
        EXPECT_EQ(error, row.error) << row.nameList;
        EXPECT_EQ(names, row.names) << row.nameList;
    }
    std::vector<std::string> names;
    EXPECT_NE(ParseNameList("@" + (dir / "absent.txt").string(), names).find("cannot open"),
              std::string::npos);
    EXPECT_NE(ParseNameList("@" + dir.path().string(), names).find("is a folder"),
              std::string::npos);
}

analysis::Frame FrameOf(const FrameBytesArray& bytes, bool repeated = false) {
    analysis::Frame f;
    f.bytes = bytes;
    f.scancode = analysis::ScancodeOf(bytes);
    f.repeated = repeated;
    return f;
}

// One step per row: what the session is offered and what it answers.
TEST(LearnSession, TakesRefusesSkipsInTurn) {
    using Outcome = LearnSession::Outcome;
    LearnSession s({"KEY_POWER", "KEY_MUTE", "KEY_OK", "KEY_BACK"});
    struct Step {
        enum { Frame, Repeated, Skip } what;
        FrameBytesArray bytes;
        Outcome outcome;
        std::string key;
        std::string asking;  // afterwards; "" when done
    };
    const std::vector<Step> steps = {
        {Step::Frame, Nec(0x04, 0x08), Outcome::Learned, "KEY_POWER", "KEY_MUTE"},
        {Step::Repeated, Nec(0x04, 0x08), Outcome::Ignored, "", "KEY_MUTE"},  // held
        {Step::Frame, Nec(0x04, 0x08), Outcome::Refused, "KEY_POWER", "KEY_MUTE"},
        {Step::Frame, Nec(0x04, 0x09), Outcome::Learned, "KEY_MUTE", "KEY_OK"},
        {Step::Skip, {}, Outcome::Ignored, "", "KEY_BACK"},
        {Step::Frame, {0x86, 0x6B, 0x1C, 0xE3}, Outcome::Learned, "KEY_BACK", ""},
        {Step::Frame, Nec(0x04, 0x0A), Outcome::Ignored, "", ""},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        const Step& step = steps[i];
        if (step.what == Step::Skip) {
            s.Skip();
        } else {
            const LearnSession::Result r =
                s.Offer(FrameOf(step.bytes, step.what == Step::Repeated));
            EXPECT_EQ(r.outcome, step.outcome);
            EXPECT_EQ(r.key, step.key);
        }
        EXPECT_EQ(s.Asking() != nullptr ? *s.Asking() : std::string(), step.asking);
    }
    ASSERT_EQ(s.Learned().keys.size(), 3U);
    EXPECT_EQ(s.Learned().keys[2].frame.scancode.value, 0x866B1CU);
    EXPECT_EQ(s.NotLearned(), std::vector<std::string>{"KEY_OK"});
}

// Lines typed: handed out as the test says, as standard input would.
class ScriptedKeys final : public KeyInput {
  public:
    void Start(serial::Waker& /*waker*/) override { started = true; }
    std::size_t TakeLines(bool& ended) override {
        ended = end;
        return std::exchange(lines, 0);
    }
    bool started = false;
    std::size_t lines = 0;
    bool end = false;
};

class NoWaker final : public serial::Waker {
  public:
    void Wake() override {}
};

// A live session as the main thread sees it: prompts, a refused code, Enter, the end.
TEST(Learner, AsksInTurnRefusesAndSkipsOnEnter) {
    auto keys = std::make_unique<ScriptedKeys>();
    ScriptedKeys& typed = *keys;
    TempStream messages;
    Learner learner({"KEY_POWER", "KEY_MUTE", "KEY_OK"}, messages.file, std::move(keys));
    NoWaker waker;
    learner.CaptureStarted(waker);
    EXPECT_TRUE(typed.started);

    Presses().Press(Nec(0x04, 0x08), 3).FeedTo(learner);
    learner.Poll();
    Presses().Press(Nec(0x04, 0x08)).FeedTo(learner);  // the same key again
    learner.Poll();
    typed.lines = 1;  // Enter
    learner.Poll();
    EXPECT_FALSE(learner.Finished());
    Presses().Press(Nec(0x04, 0x0A)).FeedTo(learner);
    learner.Poll();
    EXPECT_TRUE(learner.Finished());
    learner.Finish();

    EXPECT_EQ(SplitLines(messages.Text()),
              (std::vector<std::string>{
                  "Press KEY_POWER (1 of 3; Enter skips it, Ctrl+C ends)",
                  "KEY_POWER: 0x0408 (nec)",
                  "Press KEY_MUTE (2 of 3; Enter skips it, Ctrl+C ends)",
                  "0x0408 is KEY_POWER already: not taken for KEY_MUTE",
                  "Press KEY_MUTE (2 of 3; Enter skips it, Ctrl+C ends)",
                  "KEY_MUTE skipped",
                  "Press KEY_OK (3 of 3; Enter skips it, Ctrl+C ends)",
                  "KEY_OK: 0x040a (nec)",
                  "Learned 2 of 3 keys; not learned: KEY_MUTE",
              }));
    const remote::Remote& r = learner.Result();
    ASSERT_EQ(r.keys.size(), 2U);
    EXPECT_EQ(r.keys[0].name, "KEY_POWER");
    EXPECT_EQ(r.keys[1].name, "KEY_OK");
    EXPECT_EQ(r.repeats.size(), 5U);  // 3 + 1 + 1 held, all measured
}

// The end of standard input ends the session, keeping what was learned.
TEST(Learner, EndOfInputEndsKeepingWhatWasLearned) {
    auto keys = std::make_unique<ScriptedKeys>();
    ScriptedKeys& typed = *keys;
    TempStream messages;
    Learner learner({"KEY_POWER", "KEY_MUTE"}, messages.file, std::move(keys));
    NoWaker waker;
    learner.CaptureStarted(waker);
    Presses().Press(Nec(0x04, 0x08)).FeedTo(learner);
    learner.Poll();
    EXPECT_FALSE(learner.Finished());
    typed.end = true;
    learner.Poll();
    EXPECT_TRUE(learner.Finished());
    learner.Finish();
    EXPECT_EQ(learner.Result().keys.size(), 1U);
    EXPECT_EQ(SplitLines(messages.Text()).back(), "Learned 1 of 2 keys; not learned: KEY_MUTE");
}

// From a recording the presses are taken in order, without prompts, through the replay.
TEST(Learner, FromARecordingThroughTheReplay) {
    Presses presses;
    presses.Press(Nec(0x04, 0x08), 2)
        .Press(Nec(0x04, 0x08))  // pressed twice: refused for the next name
        .Press({0x86, 0x6B, 0x1C, 0xE3})
        .Press({0xEE, 0x87, 0x5D, 0xA0});
    const std::string mode2 = presses.Mode2();
    TempStream messages;
    Learner learner({"KEY_POWER", "KEY_VOLUMEUP", "KEY_MENU"}, messages.file);
    std::vector<std::string> log;
    ToolSink sink(
        [&](std::string_view line) {
            log.emplace_back(line);
            return true;
        },
        ReplayOptions{});
    MemorySource source(mode2, 100);
    EXPECT_EQ(ReplayStream(source, "rec.mode2", sink, std::nullopt, &learner), "");
    learner.Finish();
    EXPECT_EQ(SplitLines(messages.Text()),
              (std::vector<std::string>{
                  "KEY_POWER: 0x0408 (nec)",
                  "0x0408 is KEY_POWER already: not taken for KEY_VOLUMEUP",
                  "KEY_VOLUMEUP: 0x866b1c (necx)",
                  "KEY_MENU: 0x87eea05d (nec32)",
                  "Learned 3 of 3 keys",
              }));
    // The window's decoder logged as it always does, beside.
    EXPECT_FALSE(log.empty());
}

// Without names: every distinct code, in the order first seen.
TEST(Learner, WithoutNamesCollectsEveryDistinctCode) {
    TempStream messages;
    Learner learner({}, messages.file);
    Presses()
        .Press(Nec(0x04, 0x08), 2)
        .Press(Nec(0x04, 0x09))
        .Press(Nec(0x04, 0x08))
        .FeedTo(learner);
    EXPECT_FALSE(learner.Finished());
    learner.Finish();
    ASSERT_EQ(learner.Result().keys.size(), 2U);
    EXPECT_EQ(learner.Result().keys[0].name, "0x0408");
    EXPECT_EQ(learner.Result().keys[1].name, "0x0409");
    EXPECT_EQ(SplitLines(messages.Text()), std::vector<std::string>{"2 distinct codes seen"});
}

TEST(ExportTargets, CheckedBeforeAndWrittenEachOnItsOwn) {
    TempDir dir;
    const std::string keymap = (dir / "tv.toml").string();
    const std::string lircd = (dir / "tv.lircd.conf").string();
    EXPECT_EQ(CheckTargets({keymap, lircd, ""}), "");
    EXPECT_NE(CheckTargets({keymap, "", keymap}).find("given for two formats"), std::string::npos);
    EXPECT_NE(CheckTargets({"", dir.path().string(), ""}).find("is a folder"), std::string::npos);
    EXPECT_NE(CheckTargets({(dir / "no" / "x.toml").string(), "", ""}).find("cannot create"),
              std::string::npos);
    EXPECT_TRUE(dir.Entries().empty());  // checking left nothing behind

    TempStream messages;
    Learner learner({"KEY_POWER", "Громкость"}, messages.file);
    Presses().Press(Nec(0x04, 0x08)).Press(Nec(0x04, 0x09)).FeedTo(learner);
    learner.Finish();
#ifndef _WIN32
    // A full device fails alone: the other files are written.
    EXPECT_EQ(WriteTargets(learner.Result(), {keymap, "/dev/full", ""}, messages.file), 2);
    const std::vector<std::string> lines = SplitLines(messages.Text());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "nec-decode: /dev/full: cannot write: No space left on device"),
              lines.end());
    EXPECT_NE(ReadFile(keymap).find("0x0409 = \"Громкость\""), std::string::npos);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "nec-decode: " + keymap +
                            ": 'Громкость' is not a Linux key name: ir-keytable will not know it "
                            "(names like KEY_POWER, KEY_VOLUMEUP, BTN_0)"),
              lines.end());
#endif
    // Nothing learned: no file is written, an existing one is left as it was.
    WriteFile(lircd, "old");
    Learner empty({"KEY_POWER"}, messages.file);
    empty.Finish();
    EXPECT_EQ(WriteTargets(empty.Result(), {"", lircd, ""}, messages.file), 0);
    EXPECT_EQ(ReadFile(lircd), "old");
}

#ifndef _WIN32
// LIRC's own sender reads our lircd.conf and sends the codes back: the analysis decoder finds
// the same scancodes, in order, at the timing we measured.
TEST(LircRoundTrip, IrsimsendSendsBackTheLearnedCodes) {
    if (!remote::peers::HaveProgram("irsimsend")) {
        GTEST_SKIP() << "LIRC's irsimsend is not installed";
    }
    struct Case {
        std::string what;
        test::NecTiming timing;
        std::vector<FrameBytesArray> codes;
    };
    const std::vector<Case> cases = {
        {"one address, nominal",
         test::NecTiming::Nominal(),
         {Nec(0x04, 0x08), Nec(0x04, 0x09), Nec(0x04, 0x45)}},
        {"mixed addresses and kinds, fast remote",
         test::NecTiming::Nec2Short(),
         {Nec(0x00, 0x45),
          {0x86, 0x6B, 0x1C, 0xE3},
          {0xEE, 0x87, 0x5D, 0xA0},
          {0x04, 0xFB, 0x08, 0x08}}},
        {"jittered", test::NecTiming::Jittered(7), {Nec(0x20, 0x01), Nec(0x20, 0x02)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Presses presses(c.timing);
        std::vector<std::string> names;
        for (const FrameBytesArray& code : c.codes) {
            presses.Press(code, 2);
            names.push_back("KEY_" + std::to_string(names.size()));
        }
        TempStream messages;
        Learner learner(names, messages.file);
        presses.FeedTo(learner);
        learner.Finish();
        ASSERT_EQ(learner.Result().keys.size(), c.codes.size());

        TempDir dir;
        const std::string conf = (dir / "remote.lircd.conf").string();
        ASSERT_EQ(WriteTargets(learner.Result(), {"", conf, ""}, messages.file), 0);
        // Each key twice: the second time irsimsend sends a repeat code after the frame.
        const remote::peers::Run run =
            remote::peers::Command("cd " + dir.path().string() + " && irsimsend -c 2 " + conf);
        ASSERT_EQ(run.status, 0) << run.output << ReadFile(conf);
        const std::string sent = ReadFile(dir / "simsend.out");
        ASSERT_FALSE(sent.empty()) << ReadFile(conf);

        Learner back({}, messages.file);
        ToolSink sink([](std::string_view) { return true; }, ReplayOptions{});
        MemorySource source(sent);
        ASSERT_EQ(ReplayStream(source, "simsend.out", sink, std::nullopt, &back), "");
        back.Finish();
        ASSERT_EQ(back.Result().keys.size(), c.codes.size()) << sent;
        for (std::size_t i = 0; i < c.codes.size(); ++i) {
            EXPECT_EQ(back.Result().keys[i].frame.bytes, c.codes[i]) << i;
        }
        EXPECT_EQ(back.Result().repeats.size(), c.codes.size()) << ReadFile(conf);
        // The header comes back as the mean measured on the learned presses, within a
        // microsecond of rounding.
        double mark = 0;
        double space = 0;
        for (const remote::Key& key : learner.Result().keys) {
            mark += key.frame.timing.leaderMark / static_cast<double>(c.codes.size());
            space += key.frame.timing.leaderSpace / static_cast<double>(c.codes.size());
        }
        EXPECT_NEAR(back.Result().keys[0].frame.timing.leaderMark, mark, 1.0);
        EXPECT_NEAR(back.Result().keys[0].frame.timing.leaderSpace, space, 1.0);
    }
}
#endif

}  // namespace
}  // namespace nec::tool
