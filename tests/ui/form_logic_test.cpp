// The form logic on a fake machine and a fake view: every rule of the window, once, with no
// toolkit. Each front end's own tests check only what that front end adds.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "decoder/canvas.h"
#include "decoder/frame_report.h"
#include "serial/messages.h"
#include "tests/support/form_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_files.h"
#include "ui/form_logic.h"

namespace nec::ui {
namespace {

using test::kTicksPerSecond;
using test::LinePlayer;

namespace text = serial::text;
using serial::OpenError;

std::string Cat(std::string_view a, std::string_view b = {}) {
    return std::string(a) + std::string(b);
}

// The controls as plain data. Everything it is told is kept in order in `shown`, so a test can
// see where a frame listing or a drawing stands among the lines.
class FakeView final : public FormView {
  public:
    [[nodiscard]] std::string PortText() const override { return portText; }
    void SetPorts(const std::vector<std::string>& names) override {
        items = names;
        portText = names.empty() ? std::string() : names.front();
    }
    void SetStartEnabled(bool enabled) override { startEnabled = enabled; }
    [[nodiscard]] bool InvertChecked() const override { return invertChecked; }
    void AppendLog(std::string_view lines) override {
        ++appends;
        for (std::size_t start = 0; start <= lines.size();) {
            const std::size_t end = std::min(lines.find('\n', start), lines.size());
            log.emplace_back(lines.substr(start, end - start));
            shown.push_back("line " + log.back());
            start = end + 1;
        }
    }
    void ShowDrawing(const Drawing& drawing) override {
        drawing.ReplayOn(picture);
        shown.emplace_back("drawing");
    }
    void FrameCompleted(const FrameBytesArray& bytes) override {
        frames.push_back(bytes);
        shown.emplace_back("frame");
    }
    void PeriodMeasured(bool mark, double micros) override {
        periods.emplace_back(mark, micros);
        shown.emplace_back("period");
    }
    std::optional<ExportTarget> AskExportTarget() override {
        ++exportAsked;
        return exportAnswer;
    }

    std::string portText;
    std::vector<std::string> items;
    bool startEnabled = false;  // the logic sets it when it is created
    bool invertChecked = false;
    std::vector<std::string> log;
    int appends = 0;
    std::vector<std::string> shown;
    Canvas picture;
    std::vector<FrameBytesArray> frames;
    std::vector<std::pair<bool, double>> periods;
    std::optional<ExportTarget> exportAnswer;  // what the save dialog answers; nothing: cancel
    int exportAsked = 0;
};

// Counts the capture's wake-ups; the test serves them itself.
class CountingWaker final : public serial::Waker {
  public:
    void Wake() override { wakes.fetch_add(1); }
    std::atomic<int> wakes{0};
};

class FormOnFakes : public test::FormFixture {
  public:
    using FormFixture::FormFixture;

    // The program's start-up: created (FormCreate), then shown (FormShow).
    FormLogic& Create(const std::function<void(FormDeps&)>& adjust = {}) {
        FormDeps deps = Deps();
        if (adjust) {
            adjust(deps);
        }
        logic = std::make_unique<FormLogic>(view, waker, std::move(deps));
        logic->FormCreate();
        logic->FormShow();
        return *logic;
    }

    // Serves wake-ups as a window's event loop would until `done` holds; false if it never
    // did. The limit only guards against a hang; it measures nothing.
    bool ServeUntil(const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int served = 0;
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) {
                return false;
            }
            if (const int wakes = waker.wakes.load(); wakes > served) {
                served = wakes;
                logic->ApplyCaptureOutput();
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        return true;
    }

    [[nodiscard]] bool LogHas(const std::string& line) const {
        return std::find(view.log.begin(), view.log.end(), line) != view.log.end();
    }
    // The capture hands the report's drawing over after its line, so a test that looks at both
    // serves until the drawing is in as well.
    [[nodiscard]] bool DrawingShown() const {
        return std::find(view.shown.begin(), view.shown.end(), "drawing") != view.shown.end();
    }

    FakeView view;
    CountingWaker waker;
    // Last, so the capture it may run is stopped before the fakes go.
    std::unique_ptr<FormLogic> logic;
};

enum class State { Idle, Capturing, OpenFailed };

const char* Name(State s) {
    switch (s) {
        case State::Idle:
            return "idle";
        case State::Capturing:
            return "capturing";
        case State::OpenFailed:
            return "open failed";
    }
    return "?";
}

State StateOf(const FormOnFakes& f) {
    // The view's buttons follow the logic; only the capture tells capturing from open failed.
    EXPECT_EQ(f.view.startEnabled, f.logic->StartEnabled());
    if (f.logic->StartEnabled()) {
        EXPECT_FALSE(f.logic->Capturing());
        return State::Idle;
    }
    return f.logic->Capturing() ? State::Capturing : State::OpenFailed;
}

const std::string kStopCom1 = Cat(text::kStopped, "COM1");
const std::string kFreeCom1 = Cat(text::kPortFree, "COM1");
const std::string kOneFree = Cat("1", text::kFreeCount);

// ---------------------------------------------------------------------------------------------
// Start-up

TEST(FormStartUp, NoFreePortLeavesItIdleAndSilent) {
    FormOnFakes f;
    f.Create();
    EXPECT_EQ(StateOf(f), State::Idle);
    EXPECT_TRUE(f.view.portText.empty());
    EXPECT_TRUE(f.view.items.empty());
    EXPECT_TRUE(f.view.log.empty());
    EXPECT_TRUE(f.opener->Opens().empty());
    EXPECT_TRUE(f.startWait.Calls().empty());
}

TEST(FormStartUp, ListedButBusyPortsLeaveItIdle) {
    FormOnFakes f({"COM1"});
    f.opener->Refuse("COM1", OpenError::Busy);
    f.Create();
    EXPECT_EQ(StateOf(f), State::Idle);
    EXPECT_EQ(f.view.log, std::vector<std::string>{Cat(text::kPortBusy, ":COM1")});
}

TEST(FormStartUp, StartsOnFirstFreePortInSortedOrderAfterTheWait) {
    FormOnFakes f({"COM3", "COM1"});
    std::size_t linesAtWait = 0;
    f.startWait.hook = [&](unsigned) { linesAtWait = f.view.log.size(); };
    f.Create();

    EXPECT_EQ(f.view.log,
              (std::vector<std::string>{Cat(text::kPortFree, "COM3"), Cat(text::kPortFree, "COM1"),
                                        Cat("2", text::kFreeCount), Cat(text::kStarted, "COM1")}));
    EXPECT_EQ(StateOf(f), State::Capturing);
    EXPECT_EQ(f.view.portText, "COM1");
    EXPECT_EQ(f.view.items, (std::vector<std::string>{"COM1", "COM3"}));
    // The 500 ms wait comes after the open and before the start line.
    EXPECT_EQ(f.startWait.Calls(), std::vector<unsigned>{kStartWaitMs});
    EXPECT_EQ(linesAtWait, 3U);
    EXPECT_EQ(f.opener->Held(), std::set<std::string>{"COM1"});
}

TEST(FormStartUp, ShowClearsTheDiagram) {
    FormOnFakes f;
    f.view.picture.SetBrushColor(clRed);
    f.view.picture.FillRect({0, 0, Canvas::kWidth, Canvas::kHeight});
    f.Create();
    const Canvas black;
    EXPECT_TRUE(std::equal(f.view.picture.Data(),
                           f.view.picture.Data() + Canvas::kStride * Canvas::kHeight,
                           black.Data()));
}

// ---------------------------------------------------------------------------------------------
// Every action in every state.

enum class Action { Start, Stop, Refresh, Pin };

struct ActionCase {
    const char* name;
    State from;
    Action action;
    std::optional<OpenError> startRefusal;  // Start's open fails with this
    bool emptyText = false;                 // PORTS' text cleared first
    std::vector<std::string> lines;         // what the action appends
    State to;
};

void PrintTo(const ActionCase& c, std::ostream* os) {
    *os << c.name;
}

// Puts a form on the fake machine (registry: COM1) into `state`; COM1 is the port text.
void Enter(FormOnFakes& f, State state) {
    f.Create();
    ASSERT_EQ(StateOf(f), State::Capturing);
    if (state == State::Capturing) {
        return;
    }
    f.logic->Stop();
    if (state == State::OpenFailed) {
        f.opener->Refuse("COM1", OpenError::NotFound);
        f.logic->Start();
        f.opener->Allow("COM1");
    }
    ASSERT_EQ(StateOf(f), state);
}

class ActionByState : public ::testing::TestWithParam<ActionCase> {};

TEST_P(ActionByState, AppendsItsLinesAndEndsInItsState) {
    const ActionCase& c = GetParam();
    FormOnFakes f({"COM1"});
    Enter(f, c.from);
    if (c.emptyText) {
        f.view.portText.clear();
    }
    if (c.startRefusal) {
        f.opener->Refuse("COM1", *c.startRefusal);
    }
    const std::size_t before = f.view.log.size();
    const std::size_t opensBefore = f.opener->Opens().size();

    switch (c.action) {
        case Action::Start:
            f.logic->Start();
            break;
        case Action::Stop:
            f.logic->Stop();
            break;
        case Action::Refresh:
            f.logic->Refresh();
            break;
        case Action::Pin:
            f.view.invertChecked = true;
            f.logic->InvertClicked();
            EXPECT_EQ(f.logic->State().InvertMask.load(), kInvertCts);
            f.view.invertChecked = false;
            f.logic->InvertClicked();
            EXPECT_EQ(f.logic->State().InvertMask.load(), 0);
            break;
    }

    EXPECT_EQ(std::vector<std::string>(f.view.log.begin() + static_cast<std::ptrdiff_t>(before),
                                       f.view.log.end()),
              c.lines);
    EXPECT_EQ(StateOf(f), c.to) << "expected " << Name(c.to);
    // A port is held exactly while capturing.
    EXPECT_EQ(f.opener->Held().size(), c.to == State::Capturing ? 1U : 0U);
    if (c.action == Action::Start && (c.from != State::Idle || c.emptyText)) {
        EXPECT_EQ(f.opener->Opens().size(), opensBefore) << "a Start that can't run opens nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Form, ActionByState,
    ::testing::Values(
        ActionCase{"StartIdleEmptyText", State::Idle, Action::Start, {}, true, {}, State::Idle},
        ActionCase{"StartIdleOpens",
                   State::Idle,
                   Action::Start,
                   {},
                   false,
                   {Cat(text::kStarted, "COM1")},
                   State::Capturing},
        ActionCase{"StartIdleMissing",
                   State::Idle,
                   Action::Start,
                   OpenError::NotFound,
                   false,
                   {std::string(text::kPortMissing)},
                   State::OpenFailed},
        ActionCase{"StartIdleBusy",
                   State::Idle,
                   Action::Start,
                   OpenError::Busy,
                   false,
                   {std::string(text::kPortBusy)},
                   State::OpenFailed},
        ActionCase{"StartIdleSharing",
                   State::Idle,
                   Action::Start,
                   OpenError::SharingViolation,
                   false,
                   {},
                   State::OpenFailed},
        ActionCase{"StartIdleOtherError",
                   State::Idle,
                   Action::Start,
                   OpenError::Other,
                   false,
                   {},
                   State::OpenFailed},
        ActionCase{
            "StartCapturing", State::Capturing, Action::Start, {}, false, {}, State::Capturing},
        ActionCase{
            "StartOpenFailed", State::OpenFailed, Action::Start, {}, false, {}, State::OpenFailed},
        ActionCase{"StopIdle", State::Idle, Action::Stop, {}, false, {}, State::Idle},
        ActionCase{
            "StopCapturing", State::Capturing, Action::Stop, {}, false, {kStopCom1}, State::Idle},
        ActionCase{
            "StopOpenFailed", State::OpenFailed, Action::Stop, {}, false, {kStopCom1}, State::Idle},
        ActionCase{"RefreshIdle",
                   State::Idle,
                   Action::Refresh,
                   {},
                   false,
                   {kFreeCom1, kOneFree},
                   State::Idle},
        // The port the capture just released is listed free again; capture does not restart.
        ActionCase{"RefreshCapturing",
                   State::Capturing,
                   Action::Refresh,
                   {},
                   false,
                   {kStopCom1, kFreeCom1, kOneFree},
                   State::Idle},
        ActionCase{"RefreshOpenFailed",
                   State::OpenFailed,
                   Action::Refresh,
                   {},
                   false,
                   {kStopCom1, kFreeCom1, kOneFree},
                   State::Idle},
        ActionCase{"PinIdle", State::Idle, Action::Pin, {}, false, {}, State::Idle},
        ActionCase{"PinCapturing", State::Capturing, Action::Pin, {}, false, {}, State::Capturing},
        ActionCase{
            "PinOpenFailed", State::OpenFailed, Action::Pin, {}, false, {}, State::OpenFailed}),
    [](const ::testing::TestParamInfo<ActionCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Port text

TEST(FormPortText, TypedNameIsWhatStartOpens) {
    FormOnFakes f;  // nothing listed
    f.Create();
    f.view.portText = "ttyUSB7";
    f.logic->Start();
    EXPECT_EQ(f.opener->Opens(), std::vector<std::string>{"ttyUSB7"});
    EXPECT_EQ(f.view.log, std::vector<std::string>{Cat(text::kStarted, "ttyUSB7")});
    EXPECT_EQ(StateOf(f), State::Capturing);
    EXPECT_TRUE(f.view.items.empty()) << "a typed name is not added to the list";
}

TEST(FormPortText, StopLineNamesTheEditedText) {
    FormOnFakes f({"COM1"});
    f.Create();
    f.view.portText = "COM9";
    f.logic->Stop();
    EXPECT_EQ(f.view.log.back(), Cat(text::kStopped, "COM9"));
    EXPECT_TRUE(f.opener->Held().empty()) << "the port that was opened is the one closed";
}

TEST(FormPortText, CountLineHasTheSameWordsForEveryCount) {
    FormOnFakes f({"COM5", "COM2", "COM10", "COM1", "COM4"});
    f.Create();
    EXPECT_TRUE(f.LogHas(Cat("5", text::kFreeCount)));
    EXPECT_EQ(f.view.items, (std::vector<std::string>{"COM1", "COM10", "COM2", "COM4", "COM5"}));
}

// ---------------------------------------------------------------------------------------------
// Invert box

TEST(FormInvert, StartTakesTheBoxStateAndAClickChangesItAtOnce) {
    FormOnFakes f({"COM1"});
    f.Create();
    f.logic->Stop();

    f.view.invertChecked = true;  // checked before Start
    f.logic->InvertClicked();
    f.logic->State().InvertMask.store(0);  // whatever the mask held, Start sets it from the box
    f.logic->Start();
    ASSERT_EQ(StateOf(f), State::Capturing);
    EXPECT_EQ(f.logic->State().InvertMask.load(), kInvertCts);

    f.view.invertChecked = false;  // unchecked while capturing
    f.logic->InvertClicked();
    EXPECT_EQ(f.logic->State().InvertMask.load(), 0);
    f.logic->Stop();
    f.logic->State().InvertMask.store(kInvertCts);
    f.logic->Start();
    EXPECT_EQ(f.logic->State().InvertMask.load(), 0);
}

TEST(FormInvert, TheBoxDecodesAnInvertedReceiver) {
    FormOnFakes f({"COM1"});
    f.Create();
    f.logic->Stop();
    f.view.invertChecked = true;
    f.logic->InvertClicked();
    f.logic->Start();
    ASSERT_EQ(StateOf(f), State::Capturing);
    LinePlayer play(f.line, 1'000'000, /*inverted=*/true);
    play.Frame(0x10, 0xEF);
    play.ReportHeldFrame();
    EXPECT_TRUE(f.ServeUntil([&] { return f.LogHas("Адрес: 10 Команда:EF"); }));
}

// ---------------------------------------------------------------------------------------------
// Capture output

// Collects what the decoder hands over when fed lengths directly.
struct RecordingSink final : OutputSink {
    void AppendLine(std::string_view line) override { lines.emplace_back(line); }
    void Draw(const Drawing& d) override { d.ReplayOn(picture); }
    std::vector<std::string> lines;
    Canvas picture;
};

TEST(FormCapture, AFrameReportShowsItsLineThenItsDrawing) {
    FormOnFakes f({"COM1"});
    f.Create();
    ASSERT_EQ(StateOf(f), State::Capturing);
    f.view.shown.clear();

    LinePlayer play(f.line, 1'000'000);
    play.Frame(0x04, 0x1A);
    play.ReportHeldFrame();
    const std::string frameLine = "Адрес: 04 Команда:1A";
    ASSERT_TRUE(f.ServeUntil([&] { return f.LogHas(frameLine) && f.DrawingShown(); }));
    EXPECT_EQ(f.reportPause.Calls(), std::vector<unsigned>{kReportPauseMs});
    EXPECT_EQ(f.view.shown, (std::vector<std::string>{"line " + frameLine, "drawing"}));

    // The same periods fed straight to the decoder: the first space is the counter's reading,
    // 1000 ms, which wraps to 232.
    RecordingSink sink;
    NoSleeper noPause;
    CaptureState s;
    s.CaptureForm = &sink;
    s.ReportPause = &noPause;
    SpaceEnded(s, 232);
    MarkEnded(s, 9);
    SpaceEnded(s, 4);
    for (const std::uint8_t byte : {0x04, 0xFB, 0x1A, 0xE5}) {
        for (int bit = 0; bit < 8; ++bit) {
            MarkEnded(s, 0);
            SpaceEnded(s, static_cast<std::uint8_t>((byte >> bit) & 1U));
        }
    }
    MarkEnded(s, 0);
    SpaceEnded(s, 0);
    ASSERT_EQ(sink.lines, std::vector<std::string>{frameLine});
    EXPECT_TRUE(std::equal(f.view.picture.Data(),
                           f.view.picture.Data() + Canvas::kStride * Canvas::kHeight,
                           sink.picture.Data()));
    EXPECT_EQ(sink.picture.Pixel(10, 5), clYellow) << "a drawing was made";
}

TEST(FormCapture, LinesHandedOverBeforeStopComeBeforeTheStopLine) {
    FormOnFakes f({"COM1"});
    f.Create();
    LinePlayer play(f.line, 1'000'000);
    play.Frame(0x00, 0x45);
    play.ReportHeldFrame();
    // The capture has handed the line over, but its wake-up has not been served yet.
    f.line.WaitUntilConsumed();
    f.logic->Stop();
    ASSERT_GE(f.view.log.size(), 2U);
    EXPECT_EQ(std::vector<std::string>(f.view.log.end() - 2, f.view.log.end()),
              (std::vector<std::string>{"Адрес: 00 Команда:45", kStopCom1}));
    const std::vector<std::string> lines = f.view.log;
    f.logic->ApplyCaptureOutput();  // a late wake-up must find nothing more to apply
    EXPECT_EQ(f.view.log, lines);
}

TEST(FormCapture, SignalLostReturnsToIdleWithTheStopLine) {
    FormOnFakes f({"COM1"});
    f.Create();
    f.line.Fail();
    ASSERT_TRUE(f.ServeUntil([&] { return !f.logic->Capturing(); }));
    EXPECT_EQ(StateOf(f), State::Idle);
    ASSERT_GE(f.view.log.size(), 2U);
    EXPECT_EQ(f.view.log[f.view.log.size() - 2], Cat(text::kSignalLost, "COM1"));
    EXPECT_EQ(f.view.log.back(), kStopCom1);
    EXPECT_TRUE(f.opener->Held().empty());
}

// Told once: no start line, no stop line, the port closed again and the form idle.
TEST(FormCapture, UnusableCounterIsToldOnceAndTheFormStaysIdle) {
    FormOnFakes f({"COM1"});
    f.clock.frequency = 0;
    f.Create();
    EXPECT_EQ(StateOf(f), State::Idle);
    EXPECT_EQ(f.view.log,
              (std::vector<std::string>{kFreeCom1, kOneFree, std::string(text::kCounterUnusable)}));
    EXPECT_TRUE(f.opener->Held().empty());
    EXPECT_TRUE(f.startWait.Calls().empty()) << "no wait for a capture that cannot start";
    EXPECT_EQ(f.waker.wakes.load(), 0);
    // Start again once the counter works.
    f.clock.frequency = kTicksPerSecond;
    f.logic->Start();
    EXPECT_EQ(StateOf(f), State::Capturing);
    EXPECT_EQ(f.view.log.back(), Cat(text::kStarted, "COM1"));
}

// The window never drains while the capture fills its one slot and loses its line: the
// lost-signal line still arrives, the form goes idle and the port is closed.
TEST(FormCapture, SignalLostThroughAFullQueueStillReturnsToIdle) {
    FormOnFakes f({"COM1"});
    f.Create([](FormDeps& deps) {
        deps.queueCapacity = 1;
        deps.observe = {false, true};
    });
    ASSERT_EQ(StateOf(f), State::Capturing);
    LinePlayer play(f.line, 1'000'000);
    for (int i = 0; i < 20; ++i) {
        play.Mark(560);
        play.Space(560);
    }
    f.line.WaitUntilConsumed();
    f.line.Fail();
    // Served only once the thread has handed over its end: the first period's wake-up and the
    // end's. The limit only guards against a hang.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (f.waker.wakes.load() < 2 && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(f.waker.wakes.load(), 2) << "the end woke the window";
    EXPECT_TRUE(f.ServeUntil([&] { return !f.logic->Capturing(); }));
    EXPECT_EQ(StateOf(f), State::Idle);
    EXPECT_TRUE(f.opener->Held().empty());
    ASSERT_GE(f.view.log.size(), 3U);
    EXPECT_EQ(f.view.log[f.view.log.size() - 3], Cat(text::kSignalLost, "COM1"));
    EXPECT_EQ(f.view.log[f.view.log.size() - 2].rfind(text::kEventsLost, 0), 0U);
    EXPECT_EQ(f.view.log.back(), kStopCom1);
}

// Every kind keeps its place among the others, periods included.
TEST(FormCapture, PeriodsKeepTheirPlaceAmongLines) {
    FormOnFakes f;  // idle: the test plays the capture's side itself
    f.Create([](FormDeps& deps) { deps.observe = {true, true}; });
    f.logic->State().CounterFrequency = kTicksPerSecond;
    f.view.shown.clear();
    serial::CaptureOutput& sink = f.logic->CaptureSink();
    sink.AppendLine("a");
    sink.PeriodMeasured(true, 9000.0);
    sink.AppendLine("b");
    sink.AppendLine("c");
    sink.FrameCompleted({0x04, 0xFB, 0x08, 0xF7});
    sink.PeriodMeasured(false, 4500.0);
    f.logic->ApplyCaptureOutput();
    EXPECT_EQ(f.view.shown, (std::vector<std::string>{"line a", "period", "line b", "line c",
                                                      "frame", "period"}));
    EXPECT_EQ(f.view.periods,
              (std::vector<std::pair<bool, double>>{{true, 9000.0}, {false, 4500.0}}));
}

// What the capture hands over beyond the queue is counted, never waited for, and the count
// is exact: handed over = applied + lost.
TEST(FormCapture, LostEventsAreCountedExactly) {
    struct Case {
        std::size_t capacity;
        int handedOver;
    };
    for (const Case c : {Case{1, 2}, Case{FormDeps{}.queueCapacity, 2 * 1024 + 7}}) {
        SCOPED_TRACE(c.capacity);
        FormOnFakes f;  // idle: the test plays the capture's side itself
        f.Create([&](FormDeps& deps) { deps.queueCapacity = c.capacity; });
        for (int i = 0; i < c.handedOver; ++i) {
            f.logic->CaptureSink().AppendLine("x");
        }
        EXPECT_EQ(f.waker.wakes.load(), 1) << "one wake-up until the output is applied";
        f.logic->ApplyCaptureOutput();
        const auto applied =
            static_cast<int>(std::count(f.view.log.begin(), f.view.log.end(), "x"));
        EXPECT_GT(applied, 0);
        EXPECT_LT(applied, c.handedOver);
        EXPECT_EQ(f.view.log.back(),
                  Cat(text::kEventsLost, std::to_string(c.handedOver - applied)));
        EXPECT_EQ(f.view.appends, 1) << "lines that arrive together are appended at once";
        if (c.capacity == 1) {
            EXPECT_EQ(f.view.log.back(), Cat(text::kEventsLost, "1"));
        }

        // Applied output re-arms the wake-up.
        f.logic->CaptureSink().AppendLine("y");
        EXPECT_EQ(f.waker.wakes.load(), 2);
    }
}

TEST(FormCapture, ClosingWhileCapturingStopsWithoutAStopLine) {
    FormOnFakes f({"COM1"});
    f.Create();
    ASSERT_EQ(StateOf(f), State::Capturing);
    f.logic.reset();
    EXPECT_TRUE(std::find(f.view.log.begin(), f.view.log.end(), kStopCom1) == f.view.log.end());
    EXPECT_TRUE(f.opener->Held().empty()) << "the port is closed after the capture is joined";
    EXPECT_EQ(f.opener->Closes(), 2) << "the start-up probe and the capture";
}

// Frames and measured periods reach a front end that asked for them, in order with the lines;
// a front end that did not ask is never handed them.
TEST(FormCapture, FramesAndPeriodsOnlyWhenAskedFor) {
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked);
        FormOnFakes f({"COM1"});
        f.Create([&](FormDeps& deps) { deps.observe = {asked, asked}; });
        f.view.shown.clear();
        LinePlayer play(f.line, 1'000'000);
        play.Frame(0x04, 0x08);
        play.ReportHeldFrame();
        const std::string frameLine = "Адрес: 04 Команда:08";
        ASSERT_TRUE(f.ServeUntil([&] { return f.LogHas(frameLine) && f.DrawingShown(); }));
        if (!asked) {
            EXPECT_TRUE(f.view.frames.empty());
            EXPECT_TRUE(f.view.periods.empty());
            continue;
        }
        std::vector<std::string> shown = f.view.shown;
        shown.erase(std::remove(shown.begin(), shown.end(), "period"), shown.end());
        EXPECT_EQ(shown, (std::vector<std::string>{"frame", "line " + frameLine, "drawing"}));
        EXPECT_EQ(f.view.frames, (std::vector<FrameBytesArray>{{0x04, 0xFB, 0x08, 0xF7}}));
        // Leader mark, start space, 32 bits, closing mark, reporting space: in microseconds.
        ASSERT_GE(f.view.periods.size(), 4U);
        EXPECT_EQ(f.view.periods[1], std::make_pair(true, 9000.0));
        EXPECT_EQ(f.view.periods[2], std::make_pair(false, 4500.0));
        EXPECT_EQ(f.view.periods[3], std::make_pair(true, 560.0));
    }
}

// ---------------------------------------------------------------------------------------------
// «Экспорт кодов…»

// Plays 04/08, the same again (held: a repeated frame) and 04/1A, then serves the capture's
// output until the analyser has read both codes.
void PlayTwoCodes(FormOnFakes& f) {
    LinePlayer play(f.line, 1'000'000);
    for (const std::uint8_t command : {0x08, 0x08, 0x1A}) {
        play.Frame(0x04, command);
        play.Space(40'000);
    }
    ASSERT_TRUE(f.ServeUntil([&] { return f.logic->Codes().remote().keys.size() == 2; }));
}

TEST(FormExport, WritesTheDistinctCodesInTheChosenFormat) {
    struct Case {
        remote::ExportFormat format;
        std::string typed;  // what the dialog hands over
        std::string written;
        std::string holds;  // 04/1A as the format writes it
    };
    const std::vector<Case> cases = {
        {remote::ExportFormat::Keymap, "codes.toml", "codes.toml", "0x041a = \"0x041a\""},
        {remote::ExportFormat::Lircd, "codes", "codes.lircd.conf", "0x58A7"},
        {remote::ExportFormat::Flipper, "codes", "codes.ir", "command: 1A 00 00 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        const test::TempDir folder("nec-export");
        FormOnFakes f({"COM1"});
        f.Create();
        PlayTwoCodes(f);
        f.view.exportAnswer = ExportTarget{(folder / c.typed).string(), c.format};
        f.logic->ExportCodes();
        EXPECT_EQ(f.view.exportAsked, 1);
        const std::string path = (folder / c.written).string();
        EXPECT_EQ(f.view.log.back(), Cat(kCodesSaved, "2):" + path));
        const std::string written = test::ReadFile(path);
        EXPECT_EQ(written, remote::Render(f.logic->Codes().remote(), c.format));
        EXPECT_NE(written.find(c.holds), std::string::npos) << written;
        EXPECT_TRUE(f.logic->Capturing()) << "the export leaves the capture running";
    }
}

TEST(FormExport, WithoutCodesSaysSoAndAsksForNoFile) {
    const test::TempDir folder("nec-export");  // where a wrongly written file would land
    FormOnFakes f({"COM1"});
    f.Create();
    f.view.exportAnswer =
        ExportTarget{(folder / "unused.toml").string(), remote::ExportFormat::Keymap};
    f.logic->ExportCodes();
    EXPECT_EQ(f.view.exportAsked, 0);
    EXPECT_EQ(f.view.log.back(), std::string(kNoCodes));

    // The codes are those since the last Start.
    PlayTwoCodes(f);
    f.logic->Stop();
    f.logic->Start();
    ASSERT_TRUE(f.logic->Capturing());
    f.logic->ExportCodes();
    EXPECT_EQ(f.view.exportAsked, 0);
    EXPECT_EQ(f.view.log.back(), std::string(kNoCodes));
}

TEST(FormExport, ACancelledDialogWritesNothing) {
    FormOnFakes f({"COM1"});
    f.Create();
    PlayTwoCodes(f);
    const std::vector<std::string> before = f.view.log;
    f.logic->ExportCodes();
    EXPECT_EQ(f.view.exportAsked, 1);
    EXPECT_EQ(f.view.log, before);
}

TEST(FormExport, AnUnwritablePathGivesTheFailureLine) {
    const test::TempDir folder("nec-export");
    FormOnFakes f({"COM1"});
    f.Create();
    PlayTwoCodes(f);
    const std::string path = (folder / "missing-folder").string() + "/codes.ir";
    f.view.exportAnswer = ExportTarget{path, remote::ExportFormat::Flipper};
    f.logic->ExportCodes();
    const std::string& line = f.view.log.back();
    EXPECT_EQ(line.rfind(kCodesNotSaved, 0), 0U) << line;
    EXPECT_NE(line.find("missing-folder"), std::string::npos) << "names the path: " << line;
    EXPECT_GT(line.size(), kCodesNotSaved.size() + path.size()) << "and a reason: " << line;
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(FormExport, FileTypesAndSuffixes) {
    EXPECT_EQ(FileTypeLabel(kExportFileTypes[0]), "Раскладка ir-keytable (*.toml)");
    EXPECT_EQ(FileTypeLabel(kExportFileTypes[1]), "Пульт LIRC (*.lircd.conf)");
    EXPECT_EQ(FileTypeLabel(kExportFileTypes[2]), "Flipper Zero (*.ir)");
    struct Case {
        std::string path;
        remote::ExportFormat format;
        std::string written;
    };
    for (const Case& c : std::vector<Case>{
             {"/tmp/a", remote::ExportFormat::Keymap, "/tmp/a.toml"},
             {"/tmp/a.txt", remote::ExportFormat::Keymap, "/tmp/a.txt"},  // the user's own
             {"/tmp.d/a", remote::ExportFormat::Flipper, "/tmp.d/a.ir"},
             {"C:\\Users\\a", remote::ExportFormat::Lircd, "C:\\Users\\a.lircd.conf"},
             {"a", remote::ExportFormat::Lircd, "a.lircd.conf"},
         }) {
        EXPECT_EQ(WithFormatSuffix(c.path, c.format), c.written) << c.path;
    }
}

}  // namespace
}  // namespace nec::ui
