#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "decoder/frame_report.h"
#include "decoder/nec_decoder.h"
#include "decoder/raster.h"
#include "serial/messages.h"
#include "tests/ui/window_fixture.h"
#include "ui/diagram_image.h"

namespace nec::ui::testing {
namespace {

namespace text = serial::text;
using serial::OpenError;

enum class State { Idle, Capturing, OpenFailed };

State StateOf(const TForm1& form) {
    // The buttons are always opposite; only the capture tells capturing from open failed.
    EXPECT_NE(form.Button1->isEnabled(), form.Button2->isEnabled());
    if (form.Button1->isEnabled()) {
        EXPECT_FALSE(form.Capturing());
        return State::Idle;
    }
    return form.Capturing() ? State::Capturing : State::OpenFailed;
}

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

QStringList NewLines(const TForm1& form, qsizetype before) {
    return LogLines(form).mid(before);
}

// ---------------------------------------------------------------------------------------------
// Start-up

TEST(WindowStartUp, NoFreePortLeavesItIdleAndSilent) {
    WindowOnFakes w;  // the system lists no port
    TForm1& form = w.CreateShown();
    EXPECT_EQ(StateOf(form), State::Idle);
    EXPECT_TRUE(form.PORTS->currentText().isEmpty());
    EXPECT_EQ(form.PORTS->count(), 0);
    EXPECT_TRUE(LogLines(form).isEmpty());
    EXPECT_FALSE(form.PIN->isChecked());
    EXPECT_TRUE(w.opener->Opens().empty());
    EXPECT_TRUE(w.startWait.Calls().empty());
}

TEST(WindowStartUp, ListedButBusyPortsLeaveItIdle) {
    WindowOnFakes w({"COM1"});
    w.opener->Refuse("COM1", OpenError::AccessDenied);
    TForm1& form = w.CreateShown();
    EXPECT_EQ(StateOf(form), State::Idle);
    EXPECT_EQ(LogLines(form), QStringList{Q(text::kPortBusy, ":COM1")});
}

TEST(WindowStartUp, StartsOnFirstFreePortInSortedOrder) {
    WindowOnFakes w({"COM3", "COM1"});
    qsizetype linesAtWait = -1;
    w.startWait.hook = [&](unsigned) { linesAtWait = LogLines(*Form1).size(); };
    TForm1& form = w.CreateShown();

    EXPECT_EQ(LogLines(form), QStringList({Q(text::kPortFree, "COM3"), Q(text::kPortFree, "COM1"),
                                           Q("2", text::kFreeCount), Q(text::kStarted, "COM1")}));
    EXPECT_EQ(StateOf(form), State::Capturing);
    EXPECT_EQ(form.PORTS->currentText(), "COM1");
    ASSERT_EQ(form.PORTS->count(), 2);
    EXPECT_EQ(form.PORTS->itemText(0), "COM1");
    EXPECT_EQ(form.PORTS->itemText(1), "COM3");
    // The 500 ms wait comes after the open and before the start line.
    EXPECT_EQ(w.startWait.Calls(), std::vector<unsigned>{kStartWaitMs});
    EXPECT_EQ(linesAtWait, 3);
    EXPECT_EQ(w.opener->Held(), std::set<std::string>{"COM1"});
}

TEST(WindowStartUp, Form1IsSetWhileTheWindowIsCreated) {
    WindowOnFakes w({"COM1"});
    TForm1* during = nullptr;
    w.startWait.hook = [&](unsigned) { during = Form1; };
    TForm1& form = w.Create();
    EXPECT_EQ(during, &form);
}

TEST(WindowStartUp, ShowClearsTheDiagram) {
    WindowOnFakes w;
    TForm1& form = w.Create();
    Canvas& picture = form.S->Picture();
    picture.SetBrushColor(clRed);
    picture.FillRect({0, 0, Canvas::kWidth, Canvas::kHeight});
    form.show();
    QCoreApplication::processEvents();
    const Canvas black;
    EXPECT_TRUE(std::equal(picture.Data(), picture.Data() + Canvas::kStride * Canvas::kHeight,
                           black.Data()));
}

TEST(WindowStartUp, LayoutAndLooks) {
    WindowOnFakes w;
    TForm1& form = w.CreateShown();
    EXPECT_EQ(form.windowTitle(), "ДЕКОДЕР NEC");
    EXPECT_EQ(form.size(), QSize(989, 511));
    EXPECT_EQ(form.Memo1->geometry(), QRect(24, 32, 401, 385));
    EXPECT_EQ(form.Button1->geometry(), QRect(448, 72, 121, 25));
    EXPECT_EQ(form.Button2->geometry(), QRect(448, 104, 121, 25));
    EXPECT_EQ(form.PORTS->geometry(), QRect(448, 32, 121, 21));
    EXPECT_EQ(form.Button3->geometry(), QRect(584, 32, 81, 25));
    EXPECT_EQ(form.PIN->pos(), QPoint(688, 32));
    EXPECT_EQ(form.Label1->pos(), QPoint(32, 16));
    EXPECT_EQ(form.Label2->pos(), QPoint(448, 16));
    EXPECT_EQ(form.GroupBox1->geometry(), QRect(0, 437, 989, 74));
    EXPECT_EQ(form.S->geometry(), QRect(8, 17, Canvas::kWidth, Canvas::kHeight));
    EXPECT_EQ(form.S->parentWidget(), form.GroupBox1);
    EXPECT_EQ(form.Button1->text(), "Старт");
    EXPECT_EQ(form.Button2->text(), "Стоп");
    EXPECT_EQ(form.Button3->text(), "Обновить");
    EXPECT_EQ(form.PIN->text(), "Инвертировать сигнал");
    EXPECT_EQ(form.Label1->text(), "ЖУРНАЛ:");
    EXPECT_EQ(form.Label2->text(), "Свободные порты:");
    EXPECT_EQ(form.GroupBox1->title(), "График");
    EXPECT_TRUE(form.PORTS->isEditable());
    EXPECT_EQ(form.font().pixelSize(), 11);
    EXPECT_TRUE(form.font().bold());

    EXPECT_EQ(form.palette().color(QPalette::Window), QColor(0, 0, 0));
    EXPECT_EQ(form.palette().color(QPalette::WindowText), QColor(0, 255, 255));
    EXPECT_EQ(form.Label1->palette().color(QPalette::WindowText), QColor(0, 255, 0));
    EXPECT_EQ(form.Memo1->palette().color(QPalette::Base), QColor(0, 0, 0));
    EXPECT_EQ(form.Memo1->palette().color(QPalette::Text), QColor(166, 202, 240));
    EXPECT_EQ(form.PORTS->palette().color(QPalette::Base), QColor(17, 11, 74));
    EXPECT_EQ(form.PORTS->palette().color(QPalette::Text), QColor(0, 255, 0));

    // Tab order, leaving out the inner widgets (scroll bars, the combo box's editor).
    const std::vector<QWidget*> controls = {form.Memo1, form.GroupBox1, form.Button1, form.Button2,
                                            form.PORTS, form.Button3,   form.PIN};
    std::vector<QWidget*> chain;
    QWidget* next = form.Memo1;
    do {
        if (std::find(controls.begin(), controls.end(), next) != controls.end()) {
            chain.push_back(next);
        }
        next = next->nextInFocusChain();
    } while (next != form.Memo1);
    EXPECT_EQ(chain, controls);

    // Only the group box follows a resize, along the bottom edge at full width.
    form.resize(1200, 700);
    QCoreApplication::processEvents();
    EXPECT_EQ(form.GroupBox1->geometry(), QRect(0, 700 - 74, 1200, 74));
    EXPECT_EQ(form.Memo1->geometry(), QRect(24, 32, 401, 385));
    EXPECT_EQ(form.Button3->geometry(), QRect(584, 32, 81, 25));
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
    QStringList lines;                      // what the action appends
    State to;
};

void PrintTo(const ActionCase& c, std::ostream* os) {
    *os << c.name;
}

// Puts a window on the fake machine (registry: COM1) into `state`; COM1 is the port text.
void Enter(WindowOnFakes& w, State state) {
    TForm1& form = w.CreateShown();
    ASSERT_EQ(StateOf(form), State::Capturing);
    if (state == State::Capturing) {
        return;
    }
    form.Button2->click();
    if (state == State::OpenFailed) {
        w.opener->Refuse("COM1", OpenError::NotFound);
        form.Button1->click();
        w.opener->Allow("COM1");
    }
    ASSERT_EQ(StateOf(form), state);
}

class ActionByState : public ::testing::TestWithParam<ActionCase> {};

TEST_P(ActionByState, AppendsItsLinesAndEndsInItsState) {
    const ActionCase& c = GetParam();
    WindowOnFakes w({"COM1"});
    Enter(w, c.from);
    TForm1& form = *Form1;
    if (c.emptyText) {
        form.PORTS->setEditText({});
    }
    if (c.startRefusal) {
        w.opener->Refuse("COM1", *c.startRefusal);
    }
    const qsizetype before = LogLines(form).size();
    const std::size_t opensBefore = w.opener->Opens().size();

    switch (c.action) {
        case Action::Start:
            form.Button1->click();
            break;
        case Action::Stop:
            form.Button2->click();
            break;
        case Action::Refresh:
            form.Button3->click();
            break;
        case Action::Pin:
            form.PIN->click();
            EXPECT_EQ(form.State().InvertMask.load(), kInvertCts);
            form.PIN->click();
            EXPECT_EQ(form.State().InvertMask.load(), 0);
            break;
    }

    EXPECT_EQ(NewLines(form, before), c.lines);
    EXPECT_EQ(StateOf(form), c.to) << "expected " << Name(c.to);
    // A port is held exactly while capturing.
    EXPECT_EQ(w.opener->Held().size(), c.to == State::Capturing ? 1U : 0U);
    if (c.action == Action::Start && (c.from != State::Idle || c.emptyText)) {
        EXPECT_EQ(w.opener->Opens().size(), opensBefore) << "a Start that can't run opens nothing";
    }
}

const QString kStopCom1 = Q(text::kStopped, "COM1");
const QString kFreeCom1 = Q(text::kPortFree, "COM1");
const QString kOneFree = Q("1", text::kFreeCount);

INSTANTIATE_TEST_SUITE_P(
    Window, ActionByState,
    ::testing::Values(
        ActionCase{"StartIdleEmptyText", State::Idle, Action::Start, {}, true, {}, State::Idle},
        ActionCase{"StartIdleOpens",
                   State::Idle,
                   Action::Start,
                   {},
                   false,
                   {Q(text::kStarted, "COM1")},
                   State::Capturing},
        ActionCase{"StartIdleMissing",
                   State::Idle,
                   Action::Start,
                   OpenError::NotFound,
                   false,
                   {Q(text::kPortMissing)},
                   State::OpenFailed},
        ActionCase{"StartIdleBusy",
                   State::Idle,
                   Action::Start,
                   OpenError::AccessDenied,
                   false,
                   {Q(text::kPortBusy)},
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

TEST(WindowPortText, TypedNameIsWhatStartOpens) {
    WindowOnFakes w;  // nothing listed
    TForm1& form = w.CreateShown();
    form.PORTS->setEditText("ttyUSB7");
    form.Button1->click();
    EXPECT_EQ(w.opener->Opens(), std::vector<std::string>{"ttyUSB7"});
    EXPECT_EQ(LogLines(form), QStringList{Q(text::kStarted, "ttyUSB7")});
    EXPECT_EQ(StateOf(form), State::Capturing);
    EXPECT_EQ(form.PORTS->count(), 0) << "a typed name is not added to the list";
}

TEST(WindowPortText, StopLineNamesTheEditedText) {
    WindowOnFakes w({"COM1"});
    TForm1& form = w.CreateShown();
    form.PORTS->setEditText("COM9");
    form.Button2->click();
    EXPECT_EQ(LogLines(form).last(), Q(text::kStopped, "COM9"));
    EXPECT_EQ(w.opener->Held().size(), 0U) << "the port that was opened is the one closed";
}

TEST(WindowPortText, CountLineHasTheSameWordsForEveryCount) {
    WindowOnFakes w({"COM5", "COM2", "COM10", "COM1", "COM4"});
    TForm1& form = w.CreateShown();
    EXPECT_TRUE(LogLines(form).contains(Q("5", text::kFreeCount)));
    QStringList items;
    for (int i = 0; i < form.PORTS->count(); ++i) {
        items << form.PORTS->itemText(i);
    }
    EXPECT_EQ(items, QStringList({"COM1", "COM10", "COM2", "COM4", "COM5"}));
}

// ---------------------------------------------------------------------------------------------
// Invert box

TEST(WindowInvert, StartTakesTheBoxState) {
    WindowOnFakes w({"COM1"});
    TForm1& form = w.CreateShown();
    form.Button2->click();

    form.PIN->click();  // checked before Start
    ASSERT_TRUE(form.PIN->isChecked());
    form.State().InvertMask.store(0);  // whatever the mask held, Start sets it from the box
    form.Button1->click();
    ASSERT_EQ(StateOf(form), State::Capturing);
    EXPECT_EQ(form.State().InvertMask.load(), kInvertCts);

    form.PIN->click();  // unchecked while capturing
    EXPECT_EQ(form.State().InvertMask.load(), 0);
    form.Button2->click();
    form.State().InvertMask.store(kInvertCts);
    form.Button1->click();
    EXPECT_EQ(form.State().InvertMask.load(), 0);
}

// ---------------------------------------------------------------------------------------------
// Capture output

// Collects what the decoder hands over when fed lengths directly.
struct RecordingSink final : OutputSink {
    void AppendLine(std::string_view line) override { lines.emplace_back(line); }
    void Draw(const Drawing& d) override { drawing = d; }
    std::vector<std::string> lines;
    Drawing drawing;
};

TEST(WindowCapture, FrameDrawingLandsInSPixelExact) {
    WindowOnFakes w({"COM1"});
    TForm1& form = w.CreateShown();
    ASSERT_EQ(StateOf(form), State::Capturing);

    LinePlayer play(w.line, 1'000'000);
    play.Frame(0x04, 0x1A);
    play.ReportHeldFrame();
    const QString frameLine = "Адрес: 04 Команда:1A";
    ASSERT_TRUE(ServeUntil([&] { return LogLines(form).contains(frameLine); }));
    EXPECT_EQ(w.reportPause.Calls(), std::vector<unsigned>{kReportPauseMs});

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
    ASSERT_EQ(sink.lines, std::vector<std::string>{frameLine.toStdString()});
    ASSERT_GT(sink.drawing.count, 0);

    Canvas expected;
    sink.drawing.ReplayOn(expected);
    const Canvas& shown = form.S->Picture();
    for (int y = 0; y < Canvas::kHeight; ++y) {
        for (int x = 0; x < Canvas::kWidth; ++x) {
            ASSERT_EQ(shown.Pixel(x, y), expected.Pixel(x, y)) << "at " << x << "," << y;
        }
    }
    // The closing mark and the reporting space sit at position 1 by then: an outline bar first.
    EXPECT_EQ(expected.Pixel(10, 5), clYellow) << "a drawing was made";

    // What reaches the screen is that picture, unscaled.
    const QImage onScreen = form.S->grab().toImage().convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(onScreen.size(), QSize(Canvas::kWidth, Canvas::kHeight));
    for (int y = 0; y < Canvas::kHeight; ++y) {
        for (int x = 0; x < Canvas::kWidth; ++x) {
            const QColor c = onScreen.pixelColor(x, y);
            const Color want = expected.Pixel(x, y);
            ASSERT_EQ(c, QColor(want.r, want.g, want.b)) << "at " << x << "," << y;
        }
    }
}

TEST(WindowCapture, LinesHandedOverBeforeStopComeBeforeTheStopLine) {
    WindowOnFakes w({"COM1"});
    TForm1& form = w.CreateShown();
    LinePlayer play(w.line, 1'000'000);
    play.Frame(0x00, 0x45);
    play.ReportHeldFrame();
    // The capture has handed the line over, but the window has not served its wake-up yet.
    w.line.WaitUntilConsumed();
    form.Button2->click();
    const QStringList lines = LogLines(form);
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.mid(lines.size() - 2), QStringList({"Адрес: 00 Команда:45", kStopCom1}));
    ServeUntil([] { return false; }, 50);  // a late wake-up must find nothing more to apply
    EXPECT_EQ(LogLines(form), lines);
}

TEST(WindowCapture, SignalLostReturnsToIdleWithTheStopLine) {
    WindowOnFakes w({"COM1"});
    TForm1& form = w.CreateShown();
    w.line.Fail();
    ASSERT_TRUE(ServeUntil([&] { return !form.Capturing(); }));
    EXPECT_EQ(StateOf(form), State::Idle);
    const QStringList lines = LogLines(form);
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[lines.size() - 2].startsWith(Q(text::kSignalLost)))
        << lines.join('\n').toStdString();
    EXPECT_EQ(lines.last(), kStopCom1);
    EXPECT_TRUE(w.opener->Held().empty());
}

TEST(WindowCapture, UnusableCounterReturnsToIdleWithTheStopLine) {
    WindowOnFakes w({"COM1"});
    w.clock.frequency = 0;
    TForm1& form = w.CreateShown();
    ASSERT_TRUE(ServeUntil([&] { return !form.Capturing(); }));
    EXPECT_EQ(StateOf(form), State::Idle);
    const QStringList lines = LogLines(form);
    EXPECT_EQ(lines.mid(lines.size() - 3),
              QStringList({Q(text::kStarted, "COM1"), Q(text::kCounterUnusable), kStopCom1}));
}

// The box reaches the capture: with it checked, a receiver with inverted output decodes.
TEST(WindowCapture, InvertBoxDecodesAnInvertedReceiver) {
    WindowOnFakes w({"COM1"});
    TForm1& form = w.CreateShown();
    form.Button2->click();
    form.PIN->click();
    form.Button1->click();
    ASSERT_EQ(StateOf(form), State::Capturing);
    LinePlayer play(w.line, 1'000'000, /*inverted=*/true);
    play.Frame(0x10, 0xEF);
    play.ReportHeldFrame();
    EXPECT_TRUE(ServeUntil([&] { return LogLines(form).contains("Адрес: 10 Команда:EF"); }));
}

TEST(WindowCapture, LostEventsAreCounted) {
    WindowOnFakes w;  // idle: this test plays the capture's side itself
    TForm1& form = w.CreateShown();
    const int handedOver = static_cast<int>(kQueueCapacity) * 2 + 7;
    for (int i = 0; i < handedOver; ++i) {
        form.CaptureSink().AppendLine("x");
    }
    ASSERT_TRUE(ServeUntil([&] { return !LogLines(form).isEmpty(); }));
    const QStringList lines = LogLines(form);
    const auto applied = static_cast<int>(lines.count("x"));
    EXPECT_GT(applied, 0);
    EXPECT_LT(applied, handedOver);
    EXPECT_EQ(lines.last(), Q(text::kEventsLost, std::to_string(handedOver - applied)));
}

TEST(WindowCapture, CloseWhileCapturingStopsWithoutAStopLine) {
    WindowOnFakes w({"COM1"});
    TForm1& form = w.CreateShown();
    ASSERT_EQ(StateOf(form), State::Capturing);
    form.close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(LogLines(form).contains(kStopCom1));
    DestroyForm1();
    EXPECT_EQ(Form1, nullptr);
    EXPECT_TRUE(w.opener->Held().empty()) << "the port is closed after the capture is joined";
    EXPECT_EQ(w.opener->Closes(), 2) << "the start-up probe and the capture";
}

}  // namespace
}  // namespace nec::ui::testing

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery runs this without the test's environment; the tests need no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
