// What the Win32 front end adds to the form logic (which has its own tests): the controls and
// their looks, the clicks reaching the logic, Tab leaving the log, the capture's wake-up
// served through a posted message, a drawing painted in S, closing while capturing, and the
// log's menu with «Экспорт кодов…».
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "decoder/drawing.h"
#include "serial/messages.h"
#include "tests/support/win32_window_fixture.h"

namespace nec::ui {
namespace {

using test::ConsumedWithoutServing;
using test::LastLine;
using test::LinePlayer;
using test::LogHas;
using test::LogLines;
using test::MessagePump;
using test::PlaceIn;
using test::Win32WindowOnFakes;
using test::WindowPixels;
using test::WindowText;

namespace text = serial::text;
using namespace std::chrono_literals;

// Each expected log line is a fixed text from serial::text followed by a port name or a count, so
// tests build it by joining the two parts. For example, Line(text::kStopped, "COM1") gives the
// line shown when capture on COM1 stops.
std::string Line(std::string_view a, std::string_view b) {
    return std::string(a) + std::string(b);
}

// These are the lines a start-up or refresh writes when COM1 is the only free port: the port's
// line, then the count "1" before kFreeCount. Several tests compare against them.
const std::string kFreeCom1 = Line(text::kPortFree, "COM1");
const std::string kOneFree = Line("1", text::kFreeCount);
const std::string kStopCom1 = Line(text::kStopped, "COM1");

// The zero-filled 64-character buffer gives an empty name if GetClassNameW fails. It truncates
// longer class names, which is enough for the short names compared here.
std::wstring ClassOf(HWND hwnd) {
    wchar_t name[64] = {};
    GetClassNameW(hwnd, name, 64);
    return name;
}

// Returns the whole style word; callers mask out the bits they check, such as a control's kind or
// WS_TABSTOP.
LONG_PTR StyleOf(HWND hwnd) {
    return GetWindowLongPtrW(hwnd, GWL_STYLE);
}

// IsWindowEnabled returns a BOOL. Comparing it with FALSE turns it into a bool that
// EXPECT_TRUE/EXPECT_FALSE and EXPECT_EQ against a bool can use.
bool Enabled(HWND hwnd) {
    return IsWindowEnabled(hwnd) != FALSE;
}

// What a message or the class hands back as an integer is a GDI object here.
HGDIOBJ GdiObject(LONG_PTR value) {
    return reinterpret_cast<HGDIOBJ>(value);  // NOLINT(performance-no-int-to-ptr)
}

// The tests check the form's state right after this call, with no message pump in between, so the
// click's handling has finished by the time SendMessageW returns.
void Click(HWND button) {
    SendMessageW(button, BM_CLICK, 0, 0);
}

// ---------------------------------------------------------------------------------------------
// Start-up and looks

TEST(Win32WindowStartUp, Form1IsSetWhileTheWindowIsCreated) {
    // The hook runs while the form is being created. It records the global Form1 and the log's
    // handle at that moment, which shows that both exist before creation returns.
    Win32WindowOnFakes w({"COM1"});
    TForm1* during = nullptr;
    HWND memoDuring = nullptr;
    w.onScan = [&] {
        during = Form1;
        memoDuring = Form1 != nullptr ? Form1->Memo1 : nullptr;
    };
    TForm1& form = w.Create();
    EXPECT_EQ(during, &form);
    EXPECT_NE(memoDuring, nullptr) << "the controls exist when FormCreate runs";
    // With COM1 the only free port, creation lists it, counts it and starts capturing on it at
    // once.
    EXPECT_EQ(LogLines(form),
              (std::vector<std::string>{kFreeCom1, kOneFree, Line(text::kStarted, "COM1")}));
    EXPECT_EQ(IsWindowVisible(form.Handle), FALSE) << "created hidden, shown afterwards";
}

// The picture is painted red before Show so a cleared picture can be told apart. The ASSERT inside
// the loop stops at the first pixel that is not black and reports its coordinates.
TEST(Win32WindowStartUp, ShowingClearsTheDiagram) {
    Win32WindowOnFakes w;
    TForm1& form = w.Create();
    Drawing red;
    red.SetBrushColor(clRed);
    red.FillRect({0, 0, kDiagramWidth, kDiagramHeight});
    form.ShowDrawing(red);
    ASSERT_EQ(form.Picture().Pixel(0, 0), clRed);
    form.Show();
    for (int y = 0; y < kDiagramHeight; ++y) {
        for (int x = 0; x < kDiagramWidth; ++x) {
            ASSERT_EQ(form.Picture().Pixel(x, y), clBlack) << x << "," << y;
        }
    }
}

// The client size and frame position are fixed numbers. The background is read from the class's
// brush through GetObjectW, so it is the colour Windows erases the form with.
TEST(Win32WindowStartUp, TheFormItself) {
    Win32WindowOnFakes w;
    TForm1& form = w.CreateShown();
    EXPECT_EQ(ClassOf(form.Handle), L"TForm1");
    EXPECT_EQ(WindowText(form.Handle), L"ДЕКОДЕР NEC");
    RECT client{};
    GetClientRect(form.Handle, &client);
    EXPECT_EQ(client.right, 989);
    EXPECT_EQ(client.bottom, 511);
    RECT frame{};
    GetWindowRect(form.Handle, &frame);
    EXPECT_EQ(frame.left, 19);
    EXPECT_EQ(frame.top, 96);
    EXPECT_NE(StyleOf(form.Handle) & WS_THICKFRAME, 0) << "a sizeable frame";
    LOGBRUSH background{};
    GetObjectW(GdiObject(static_cast<LONG_PTR>(GetClassLongPtrW(form.Handle, GCLP_HBRBACKGROUND))),
               sizeof(background), &background);
    EXPECT_EQ(background.lbColor, RGB(0, 0, 0));
}

// One row per child control of the form. EveryControlAsLaidOut checks every field of each row.
struct ControlCase {
    const char* name;
    // A pointer to a member, so the loop reads each control's handle from whichever form it gets,
    // as form.*c.control.
    HWND TForm1::*control;
    const wchar_t* className;
    const wchar_t* text;
    RECT place;         // left, top, right, bottom in the form's client area
    bool widthAtLeast;  // a label grows to fit its text
    LONG_PTR typeMask;  // the bits that hold the control's kind
    LONG_PTR type;
    UINT colourMessage;  // what the control asks its colours with
    COLORREF textColour;
    COLORREF background;
    // Whether the style holds WS_TABSTOP. The labels and the group box have it false, and Tab
    // passes over them.
    bool tabStop;
    // The state at idle with no free port. Stop (Button2) starts out disabled.
    bool enabled;
};

// Turns a position and size into the RECT the checks compare. For example, At(24, 32, 401, 385)
// gives right 425 and bottom 417.
RECT At(int left, int top, int width, int height) {
    return {left, top, left + width, top + height};
}

const COLORREF kBlack = RGB(0, 0, 0);
const COLORREF kAqua = RGB(0, 255, 255);
const COLORREF kLime = RGB(0, 255, 0);
const COLORREF kSkyBlue = RGB(166, 202, 240);
const COLORREF kIndigo = RGB(17, 11, 74);

// For PORTS the mask is the literal 3 because a combo box's kind sits in its two lowest style bits
// (CBS_SIMPLE 1, CBS_DROPDOWN 2, CBS_DROPDOWNLIST 3), and the header gives no named mask for them.
const ControlCase kControls[] = {
    {"Memo1", &TForm1::Memo1, L"Edit", L"", At(24, 32, 401, 385), false, ES_MULTILINE, ES_MULTILINE,
     WM_CTLCOLOREDIT, kSkyBlue, kBlack, true, true},
    {"Label1", &TForm1::Label1, L"Static", L"ЖУРНАЛ:", At(32, 16, 60, 13), true, SS_TYPEMASK,
     SS_LEFTNOWORDWRAP, WM_CTLCOLORSTATIC, kLime, kBlack, false, true},
    {"GroupBox1", &TForm1::GroupBox1, L"Button", L"График", At(0, 437, 989, 74), false, BS_TYPEMASK,
     BS_GROUPBOX, WM_CTLCOLORSTATIC, kLime, kBlack, false, true},
    {"Button1", &TForm1::Button1, L"Button", L"Старт", At(448, 72, 121, 25), false, BS_TYPEMASK,
     BS_PUSHBUTTON, WM_CTLCOLORBTN, kAqua, kBlack, true, true},
    {"Button2", &TForm1::Button2, L"Button", L"Стоп", At(448, 104, 121, 25), false, BS_TYPEMASK,
     BS_PUSHBUTTON, WM_CTLCOLORBTN, kAqua, kBlack, true, false},
    {"PORTS", &TForm1::PORTS, L"ComboBox", L"", At(448, 32, 121, 21), false, 3, CBS_DROPDOWN,
     WM_CTLCOLOREDIT, kLime, kIndigo, true, true},
    {"Label2", &TForm1::Label2, L"Static", L"Свободные порты:", At(448, 16, 111, 13), true,
     SS_TYPEMASK, SS_LEFTNOWORDWRAP, WM_CTLCOLORSTATIC, kLime, kBlack, false, true},
    {"Button3", &TForm1::Button3, L"Button", L"Обновить", At(584, 32, 81, 25), false, BS_TYPEMASK,
     BS_PUSHBUTTON, WM_CTLCOLORBTN, kAqua, kBlack, true, true},
    {"PIN", &TForm1::PIN, L"Button", L"Инвертировать сигнал", At(688, 32, 177, 17), false,
     BS_TYPEMASK, BS_AUTOCHECKBOX, WM_CTLCOLORSTATIC, kAqua, kBlack, true, true},
};

// The colours the form gives a control that asks with `message`: text, background, brush.
struct Colours {
    COLORREF text;
    COLORREF background;
    COLORREF brush;
};
// A fresh memory DC is primed with the odd colours RGB(1, 2, 3) and RGB(4, 5, 6). If the form's
// handler leaves the text or background unset, the sentinel comes back and the comparison fails.
// The returned brush is only read through GetObjectW, and only the DC is deleted.
Colours AskColours(const TForm1& form, UINT message, HWND control) {
    HDC dc = CreateCompatibleDC(nullptr);
    SetTextColor(dc, RGB(1, 2, 3));
    SetBkColor(dc, RGB(4, 5, 6));
    const auto brush = GdiObject(SendMessageW(form.Handle, message, reinterpret_cast<WPARAM>(dc),
                                              reinterpret_cast<LPARAM>(control)));
    LOGBRUSH logBrush{};
    GetObjectW(brush, sizeof(logBrush), &logBrush);
    const Colours colours{GetTextColor(dc), GetBkColor(dc), logBrush.lbColor};
    DeleteDC(dc);
    return colours;
}

// With no free port, no capture starts, so the enabled states in kControls are the idle ones.
// SCOPED_TRACE adds the control's name to every failure inside the loop.
TEST(Win32WindowStartUp, EveryControlAsLaidOut) {
    Win32WindowOnFakes w;  // no free port: the window stays idle
    TForm1& form = w.CreateShown();
    for (const ControlCase& c : kControls) {
        SCOPED_TRACE(c.name);
        HWND control = form.*c.control;
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(GetParent(control), form.Handle);
        EXPECT_EQ(ClassOf(control), c.className);
        EXPECT_EQ(WindowText(control), c.text);
        // Labels are checked for a right edge at least as far as listed, because they grow to fit
        // their text. Every other edge must match exactly.
        const RECT r = PlaceIn(control, form.Handle);
        EXPECT_EQ(r.left, c.place.left);
        EXPECT_EQ(r.top, c.place.top);
        EXPECT_EQ(r.bottom, c.place.bottom);
        if (c.widthAtLeast) {
            EXPECT_GE(r.right, c.place.right);
        } else {
            EXPECT_EQ(r.right, c.place.right);
        }
        EXPECT_EQ(StyleOf(control) & c.typeMask, c.type);
        EXPECT_EQ((StyleOf(control) & WS_TABSTOP) != 0, c.tabStop);
        EXPECT_EQ(Enabled(control), c.enabled);

        const Colours colours = AskColours(form, c.colourMessage, control);
        EXPECT_EQ(colours.text, c.textColour);
        EXPECT_EQ(colours.background, c.background);
        // The brush must match the background colour, so the area around the text is filled in the
        // same colour the text is drawn on.
        EXPECT_EQ(colours.brush, c.background);

        LOGFONTW font{};
        // GetObjectW returns 0 when WM_GETFONT gives no font handle, for example when the control
        // uses the system font. The ASSERT then stops before the font fields are read.
        ASSERT_NE(
            GetObjectW(GdiObject(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof(font), &font), 0);
        EXPECT_STREQ(font.lfFaceName, L"MS Sans Serif");
        // A negative height asks for that character height in logical units rather than a cell
        // height.
        EXPECT_EQ(font.lfHeight, -11);
        EXPECT_EQ(font.lfWeight, FW_BOLD);
        EXPECT_EQ(font.lfCharSet, DEFAULT_CHARSET);
    }
    EXPECT_EQ(SendMessageW(form.PIN, BM_GETCHECK, 0, 0), BST_UNCHECKED);
}

// The log scrolls only vertically and stays writable. Its limit is read back as a DWORD because
// the LRESULT is wider than 32 bits on 64-bit builds.
TEST(Win32WindowStartUp, TheLogAndThePortList) {
    Win32WindowOnFakes w;
    TForm1& form = w.Create();
    const LONG_PTR memo = StyleOf(form.Memo1);
    EXPECT_NE(memo & WS_VSCROLL, 0);
    EXPECT_NE(memo & ES_AUTOVSCROLL, 0);
    EXPECT_EQ(memo & (WS_HSCROLL | ES_AUTOHSCROLL), 0) << "long lines wrap";
    EXPECT_EQ(memo & ES_READONLY, 0);
    EXPECT_EQ(static_cast<DWORD>(SendMessageW(form.Memo1, EM_GETLIMITTEXT, 0, 0)), 0xFFFFFFFFu)
        << "no limit on the log's length";

    // The edit field and the dropped-down list of PORTS are coloured as PORTS is.
    COMBOBOXINFO combo{};
    // GetComboBoxInfo fails unless cbSize is set first.
    combo.cbSize = sizeof(combo);
    ASSERT_TRUE(GetComboBoxInfo(form.PORTS, &combo));
    ASSERT_NE(combo.hwndItem, nullptr) << "an editable box";
    // Both the edit part and the dropped-down list ask the form for colours, each with its own
    // message. Both must come back as the PORTS colours in kControls.
    for (const auto& [message, part] : {std::pair{WM_CTLCOLOREDIT, combo.hwndItem},
                                        std::pair{WM_CTLCOLORLISTBOX, combo.hwndList}}) {
        const Colours colours = AskColours(form, message, part);
        EXPECT_EQ(colours.text, kLime);
        EXPECT_EQ(colours.background, kIndigo);
        EXPECT_EQ(colours.brush, kIndigo);
    }
    // No port is free in this fixture, so the list is empty after start-up.
    EXPECT_EQ(SendMessageW(form.PORTS, CB_GETITEMHEIGHT, 0, 0), 13);
    EXPECT_EQ(SendMessageW(form.PORTS, CB_GETCOUNT, 0, 0), 0);
}

// The diagram's window is a child of the group box, not of the form. Its top on the form, 454, is
// the box's top 437 plus the 17 inside it.
TEST(Win32WindowStartUp, TheDiagramInsideTheGroupBox) {
    Win32WindowOnFakes w;
    TForm1& form = w.Create();
    EXPECT_EQ(GetParent(form.S), form.GroupBox1);
    const RECT inGroup = PlaceIn(form.S, form.GroupBox1);
    EXPECT_EQ(inGroup.left, 8);
    EXPECT_EQ(inGroup.top, 17);
    EXPECT_EQ(inGroup.right - inGroup.left, kDiagramWidth);
    EXPECT_EQ(inGroup.bottom - inGroup.top, kDiagramHeight);
    const RECT onForm = PlaceIn(form.S, form.Handle);
    EXPECT_EQ(onForm.left, 8);
    EXPECT_EQ(onForm.top, 454);
}

TEST(Win32WindowStartUp, TabOrderAndStacking) {
    Win32WindowOnFakes w;
    TForm1& form = w.Create();
    // Stacked in tab order, the labels (which take no focus) last.
    std::vector<HWND> stacked;
    // GW_CHILD and GW_HWNDNEXT walk the children from the top of the z-order down. That order is
    // also the one GetNextDlgTabItem follows.
    for (HWND h = GetWindow(form.Handle, GW_CHILD); h != nullptr; h = GetWindow(h, GW_HWNDNEXT)) {
        stacked.push_back(h);
    }
    EXPECT_EQ(stacked,
              (std::vector<HWND>{form.Memo1, form.GroupBox1, form.Button1, form.Button2, form.PORTS,
                                 form.Button3, form.PIN, form.Label1, form.Label2}));
    // What Tab visits from the log while idle: the disabled Stop and the group box, which takes
    // no focus, are passed over.
    std::vector<HWND> visited;
    HWND at = form.Memo1;
    // Five steps from the log come back to the log after PIN. This shows the cycle holds exactly
    // the four focusable controls besides the log.
    for (int i = 0; i < 5; ++i) {
        at = GetNextDlgTabItem(form.Handle, at, FALSE);
        visited.push_back(at);
    }
    EXPECT_EQ(visited,
              (std::vector<HWND>{form.Button1, form.PORTS, form.Button3, form.PIN, form.Memo1}));
}

// The form is resized to a 1200x700 client area. Only the group box may move: it stretches to the
// full width and keeps its height of 74, so its top becomes 626, while the log and Button3 stay
// where they were.
TEST(Win32WindowStartUp, TheGroupBoxFollowsTheBottomEdgeAlone) {
    Win32WindowOnFakes w;
    TForm1& form = w.CreateShown();
    const RECT memoBefore = PlaceIn(form.Memo1, form.Handle);
    const RECT buttonBefore = PlaceIn(form.Button3, form.Handle);
    RECT frame{0, 0, 1200, 700};
    // Converts the wanted client size into the frame size for the form's own style, with no menu
    // and no extended style, so the resulting client area is exactly 1200x700.
    AdjustWindowRectEx(&frame, static_cast<DWORD>(StyleOf(form.Handle)), FALSE, 0);
    SetWindowPos(form.Handle, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    const RECT group = PlaceIn(form.GroupBox1, form.Handle);
    EXPECT_EQ(group.left, 0);
    EXPECT_EQ(group.top, 700 - 74);
    EXPECT_EQ(group.right, 1200);
    EXPECT_EQ(group.bottom, 700);
    const RECT s = PlaceIn(form.S, form.GroupBox1);
    EXPECT_EQ(s.left, 8);
    EXPECT_EQ(s.top, 17);
    const RECT memoAfter = PlaceIn(form.Memo1, form.Handle);
    const RECT buttonAfter = PlaceIn(form.Button3, form.Handle);
    EXPECT_TRUE(EqualRect(&memoBefore, &memoAfter));
    EXPECT_TRUE(EqualRect(&buttonBefore, &buttonAfter));
}

// ---------------------------------------------------------------------------------------------
// Clicks, keys and the log

TEST(Win32Window, ClicksReachTheFormLogic) {
    // COM1 is free, so the window is already capturing when shown. Start is therefore disabled and
    // Stop enabled.
    Win32WindowOnFakes w({"COM1"});
    TForm1& form = w.CreateShown();
    ASSERT_TRUE(form.Logic().Capturing());
    EXPECT_FALSE(Enabled(form.Button1));
    EXPECT_TRUE(Enabled(form.Button2));

    Click(form.Button2);
    EXPECT_FALSE(form.Logic().Capturing());
    EXPECT_TRUE(Enabled(form.Button1));
    EXPECT_FALSE(Enabled(form.Button2));
    EXPECT_EQ(LastLine(form), kStopCom1);

    // Each click on PIN flips the check box and the capture state's InvertMask between kInvertCts
    // and 0.
    Click(form.PIN);
    EXPECT_EQ(SendMessageW(form.PIN, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(form.Logic().State().InvertMask.load(), kInvertCts);
    Click(form.PIN);
    EXPECT_EQ(form.Logic().State().InvertMask.load(), 0);

    // A typed name, listed or not, is what Start opens.
    SetWindowTextW(form.PORTS, L"COM7");
    Click(form.Button1);
    // Opens lists every name the fake opener was asked for, in order. The last entry shows that
    // Start used the text typed into PORTS, even though COM7 is not in the list.
    EXPECT_EQ(w.opener->Opens(), (std::vector<std::string>{"COM1", "COM1", "COM7"}));
    EXPECT_EQ(LastLine(form), Line(text::kStarted, "COM7"));
    EXPECT_FALSE(Enabled(form.Button1));

    // Refresh stops the running capture before it rescans. The log therefore ends with the stop
    // line and then the scan's two lines, and PORTS lists and shows the one free port.
    Click(form.Button3);
    EXPECT_FALSE(form.Logic().Capturing());
    const std::vector<std::string> log = LogLines(form);
    EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
              (std::vector<std::string>{Line(text::kStopped, "COM7"), kFreeCom1, kOneFree}));
    EXPECT_EQ(SendMessageW(form.PORTS, CB_GETCOUNT, 0, 0), 1);
    EXPECT_EQ(WindowText(form.PORTS), L"COM1");
}

// The characters are posted to the combo box's edit part and only arrive when the pump runs.
// PortText then returns the typed text, and with no free port the only open is the typed name.
TEST(Win32Window, TypingIntoTheEditFieldOfPorts) {
    Win32WindowOnFakes w;
    TForm1& form = w.Create();
    COMBOBOXINFO combo{};
    combo.cbSize = sizeof(combo);
    ASSERT_TRUE(GetComboBoxInfo(form.PORTS, &combo));
    MessagePump pump;
    SetFocus(combo.hwndItem);
    for (const wchar_t c : std::wstring(L"COM12")) {
        PostMessageW(combo.hwndItem, WM_CHAR, c, 1);
    }
    pump.RunPending();
    EXPECT_EQ(form.PortText(), "COM12");
    Click(form.Button1);
    EXPECT_EQ(w.opener->Opens(), std::vector<std::string>{"COM12"});
}

TEST(Win32Window, TabLeavesTheLogWhichStaysEditable) {
    Win32WindowOnFakes w;
    TForm1& form = w.CreateShown();
    MessagePump pump;
    // Lets the messages queued by showing the window run first, so they cannot move the focus
    // after the test sets it.
    pump.RunPending();
    form.AppendLog("first");

    SetFocus(form.Memo1);
    ASSERT_EQ(GetFocus(), form.Memo1);
    PostMessageW(form.Memo1, WM_KEYDOWN, VK_TAB, 1);
    pump.RunPending();
    EXPECT_EQ(GetFocus(), form.Button1) << "Tab moved on";
    EXPECT_EQ(LogLines(form), std::vector<std::string>{"first"}) << "no Tab went into the text";

    // Around from the last control: the log takes the focus with nothing selected, so typing
    // does not replace it.
    SetFocus(form.PIN);
    PostMessageW(form.PIN, WM_KEYDOWN, VK_TAB, 1);
    pump.RunPending();
    ASSERT_EQ(GetFocus(), form.Memo1);
    // After Tab wraps round to the log, equal start and end positions mean nothing is selected. A
    // key typed now inserts at the caret and does not replace the log.
    DWORD start = 0;
    DWORD end = 0;
    SendMessageW(form.Memo1, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, end);

    // Characters and Enter still go into the text.
    SendMessageW(form.Memo1, EM_SETSEL, 0, 0);
    PostMessageW(form.Memo1, WM_CHAR, L'x', 1);
    PostMessageW(form.Memo1, WM_KEYDOWN, VK_RETURN, 1);
    pump.RunPending();
    EXPECT_EQ(GetFocus(), form.Memo1);
    EXPECT_EQ(LogLines(form), (std::vector<std::string>{"x", "first"}));
}

// A text with a line break becomes separate lines. A line typed at the end without a break is
// ended before the next appended line, so it is not run together with it.
TEST(Win32Window, AppendLogAddsWholeLinesAtTheEnd) {
    Win32WindowOnFakes w;
    TForm1& form = w.Create();
    form.AppendLog("one\ntwo");
    form.AppendLog("Адрес: 04 Команда:1A");
    EXPECT_EQ(LogLines(form), (std::vector<std::string>{"one", "two", "Адрес: 04 Команда:1A"}));
    // A line the operator typed at the end without a break is ended before the next one.
    SendMessageW(form.Memo1, EM_SETSEL, 0x7FFFFFFF, 0x7FFFFFFF);
    SendMessageW(form.Memo1, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L"typed"));
    form.AppendLog("three");
    EXPECT_EQ(LogLines(form),
              (std::vector<std::string>{"one", "two", "Адрес: 04 Команда:1A", "typed", "three"}));
}

// About 150,000 characters are appended in one call and then one more line. Every line must still
// be in the log, ending with "last" at index kLines.
TEST(Win32Window, TheLogHasNoLengthLimit) {
    Win32WindowOnFakes w;
    TForm1& form = w.Create();
    constexpr int kLines = 5000;  // some 150,000 characters, far past an edit's default limit
    const std::string line = "Адрес: 04 Команда:1A REPEAT";
    std::string batch;
    for (int i = 0; i < kLines; ++i) {
        // The first line gets no leading break, so the batch holds exactly kLines lines.
        batch += (i == 0 ? "" : "\n") + line;
    }
    form.AppendLog(batch);
    form.AppendLog("last");
    const std::vector<std::string> log = LogLines(form);
    ASSERT_EQ(log.size(), static_cast<std::size_t>(kLines + 1));
    EXPECT_EQ(log.front(), line);
    EXPECT_EQ(log[kLines], "last");
}

// ---------------------------------------------------------------------------------------------
// The capture's output

// The capture thread hands over without waiting for the window's thread: while this thread
// serves no messages, it still takes every change of the line. A wake-up sent (not posted)
// would hold it here.
TEST(Win32WindowCapture, TheWakeUpNeverHoldsTheCapture) {
    Win32WindowOnFakes w({"COM1"});
    TForm1& form = w.CreateShown();
    ASSERT_TRUE(form.Logic().Capturing());
    MessagePump pump;
    pump.RunPending();

    LinePlayer play(w.line, 1'000'000);
    play.Frame(0x04, 0x1A);
    play.Repeat(40'000);
    // The result is kept and checked only after the pump has run. That way the window still gets
    // to show what was handed over, and the failure message comes last.
    const bool inTime = ConsumedWithoutServing(w.line, pump);
    // Served afterwards, the window shows what was handed over meanwhile.
    EXPECT_TRUE(pump.RunUntil([&] { return LastLine(form) == "Адрес: 04 Команда:1A REPEAT"; }));
    EXPECT_TRUE(inTime) << "the capture waited for the window's thread";
}

// Served means drained: the posted wake-up applies what waits, and the capture's queue is
// armed again, so one message comes per batch and none while nothing is handed over. A front
// end that left the output waiting would show nothing; one that woke itself again would spin.
TEST(Win32WindowCapture, OneWakeUpPerBatchAndNoneWhileIdle) {
    Win32WindowOnFakes w;
    TForm1& form = w.CreateShown();
    MessagePump pump;
    // Lets start-up traffic settle first. ResetCounts then leaves only the messages caused by the
    // three batches to be counted.
    pump.RunFor(100ms);
    pump.ResetCounts();

    for (int batch = 0; batch < 3; ++batch) {
        const std::string first = "batch " + std::to_string(batch) + " line 1";
        const std::string second = "batch " + std::to_string(batch) + " line 2";
        form.Logic().CaptureSink().AppendLine(first);
        form.Logic().CaptureSink().AppendLine(second);
        ASSERT_TRUE(pump.RunUntil([&] { return LastLine(form) == second; }))
            << "batch " << batch << " was never applied";
    }
    // Two lines per batch and three batches must give exactly three wake-ups, one per batch.
    EXPECT_EQ(pump.Count(win32::kCaptureOutputMessage), 3);
    pump.ResetCounts();
    pump.RunFor(300ms);
    EXPECT_EQ(pump.Count(win32::kCaptureOutputMessage), 0) << "woken while idle";
    // PM_NOREMOVE only looks. A wake-up still waiting in this thread's queue would mean the front
    // end posted one more than it served.
    MSG pending{};
    EXPECT_EQ(PeekMessageW(&pending, nullptr, win32::kCaptureOutputMessage,
                           win32::kCaptureOutputMessage, PM_NOREMOVE),
              FALSE);
}

TEST(Win32WindowCapture, AFrameDrawingIsPaintedInS) {
    Win32WindowOnFakes w({"COM1"});
    TForm1& form = w.CreateShown();
    ASSERT_TRUE(form.Logic().Capturing());
    MessagePump pump;
    pump.RunFor(100ms);
    // WindowPixels is indexed row by row, so index 5 * kDiagramWidth + 10 is the pixel at x 10, y
    // 5.
    ASSERT_EQ(WindowPixels(form.S, kDiagramWidth, kDiagramHeight)[5 * kDiagramWidth + 10], clBlack)
        << "S shows the cleared picture first";

    LinePlayer play(w.line, 1'000'000);
    play.Frame(0x04, 0x1A);
    play.ReportHeldFrame();
    // The closing mark and the reporting space stand at position 1: an outline bar first. The
    // drawing is handed over after the line, so serve until it is in.
    ASSERT_TRUE(pump.RunUntil([&] {
        return LogHas(form, "Адрес: 04 Команда:1A") && form.Picture().Pixel(10, 5) == clYellow;
    })) << "the drawing reached the picture";
    // The picture is already updated, but the window may not have painted yet. The extra 100 ms of
    // serving lets the paint happen before the screen pixels are compared.
    pump.RunFor(100ms);
    const std::vector<Color> shown = WindowPixels(form.S, kDiagramWidth, kDiagramHeight);
    int differ = 0;
    for (int y = 0; y < kDiagramHeight; ++y) {
        for (int x = 0; x < kDiagramWidth; ++x) {
            // Counts every pixel where the window differs from the picture at the same
            // coordinates. With the same width and height in both, any scaling would show up as
            // differences.
            differ +=
                shown[static_cast<std::size_t>(y) * kDiagramWidth + static_cast<std::size_t>(x)] !=
                        form.Picture().Pixel(x, y)
                    ? 1
                    : 0;
        }
    }
    EXPECT_EQ(differ, 0) << "S shows the picture, unscaled";
}

TEST(Win32WindowCapture, ExactlyOneLostEventIsReportedAsOne) {
    Win32WindowOnFakes w({"COM1"});
    w.collectCodes = false;           // the capture's periods would take the one slot
    // The output queue has room for one event only, and collecting codes is off. The first repeat
    // fills the queue and the second is dropped.
    TForm1& form = w.CreateShown(1);  // room for one event
    ASSERT_TRUE(form.Logic().Capturing());
    MessagePump pump;
    pump.RunPending();

    // Two repeat lines while the window serves nothing: the second finds the queue full.
    LinePlayer play(w.line, 1'000'000);
    play.FrameAndTwoRepeats(0x04, 0x1A);
    ASSERT_TRUE(ConsumedWithoutServing(w.line, pump));
    // The lost-events line ends with the number dropped, here "1".
    const std::string lostLine = Line(text::kEventsLost, "1");
    ASSERT_TRUE(pump.RunUntil([&] { return LastLine(form) == lostLine; })) << LastLine(form);
    const std::vector<std::string> log = LogLines(form);
    EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()),
              (std::vector<std::string>{"Адрес: 04 Команда:1A REPEAT", lostLine}));
}

TEST(Win32WindowCapture, ALostSignalReturnsTheButtonsToIdle) {
    Win32WindowOnFakes w({"COM1"});
    TForm1& form = w.CreateShown();
    ASSERT_TRUE(form.Logic().Capturing());
    MessagePump pump;
    // Makes the fake line's wait fail, which ends the capture thread on its own.
    w.line.Fail();
    ASSERT_TRUE(pump.RunUntil([&] { return !form.Logic().Capturing(); }));
    EXPECT_TRUE(Enabled(form.Button1));
    EXPECT_FALSE(Enabled(form.Button2));
    const std::vector<std::string> log = LogLines(form);
    // The capture's lost-signal line comes first, then the form's own stop line as it returns to
    // idle.
    EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()),
              (std::vector<std::string>{Line(text::kSignalLost, "COM1"), kStopCom1}));
}

TEST(Win32WindowCapture, ClosingWhileCapturingQuitsAndEndsTheCapture) {
    Win32WindowOnFakes w({"COM1"});
    TForm1& form = w.CreateShown();
    ASSERT_TRUE(form.Logic().Capturing());
    MessagePump pump;
    PostMessageW(form.Handle, WM_CLOSE, 0, 0);
    // QuitCode stays negative until WM_QUIT is seen. Closing must end the loop with code 0.
    ASSERT_TRUE(pump.RunUntil([&] { return pump.QuitCode() >= 0; }));
    EXPECT_EQ(pump.QuitCode(), 0);
    EXPECT_EQ(IsWindow(form.Memo1), FALSE);
    // The window and its controls are gone, but the port stays held until DestroyForm1 joins the
    // capture.
    EXPECT_EQ(w.opener->Held(), std::set<std::string>{"COM1"}) << "ended with the program";
    DestroyForm1();
    EXPECT_EQ(Form1, nullptr);
    EXPECT_TRUE(w.opener->Held().empty()) << "the port is closed after the capture is joined";
}

// ---------------------------------------------------------------------------------------------
// «Экспорт кодов…»

// The texts and command ids of a menu's items, separators as "" with id 0.
struct MenuItems {
    std::vector<std::wstring> texts;
    std::vector<UINT> ids;
};

// The 128-character buffer truncates longer item texts. Positions are cast to UINT because
// GetMenuStringW takes them unsigned.
MenuItems ItemsOf(HMENU menu) {
    MenuItems items;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        wchar_t text[128] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
        items.texts.emplace_back(text);
        items.ids.push_back(GetMenuItemID(menu, i));
    }
    return items;
}

// Catches the popup menus the form opens, reads them and closes them at once.
class PopupWatch {
  public:
    // Replaces the form's window procedure and keeps the previous one. The static watch_ lets the
    // static Proc find this instance, so only one PopupWatch can be alive at a time.
    explicit PopupWatch(HWND form) : form_(form) {
        watch_ = this;
        original_ = reinterpret_cast<WNDPROC>(  // NOLINT(performance-no-int-to-ptr)
            SetWindowLongPtrW(form_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Proc)));
    }
    // Puts back the saved procedure before clearing watch_. After that, messages no longer reach
    // Proc.
    ~PopupWatch() {
        SetWindowLongPtrW(form_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original_));
        watch_ = nullptr;
    }
    // A copy would point watch_ and the restore at the same window twice, so copying is deleted.
    PopupWatch(const PopupWatch&) = delete;
    PopupWatch& operator=(const PopupWatch&) = delete;

    std::vector<MenuItems> seen;

  private:
    // Every message goes on to the saved procedure. On WM_INITMENUPOPUP the items are recorded
    // before the menu appears, and EndMenu closes it, so the test's SendMessageW returns instead
    // of waiting in the menu loop.
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_INITMENUPOPUP) {
            watch_->seen.push_back(
                ItemsOf(reinterpret_cast<HMENU>(wParam)));  // NOLINT(performance-no-int-to-ptr)
            EndMenu();
        }
        return CallWindowProcW(watch_->original_, hwnd, message, wParam, lParam);
    }

    static inline PopupWatch* watch_ = nullptr;
    HWND form_;
    WNDPROC original_ = nullptr;
};

TEST(Win32WindowExport, TheLogsContextMenuHoldsTheEditCommandsAndTheExport) {
    Win32WindowOnFakes w;
    TForm1& form = w.CreateShown();
    MessagePump pump;
    pump.RunPending();
    const PopupWatch watch(form.Handle);
    RECT memo{};
    GetWindowRect(form.Memo1, &memo);
    // WM_CONTEXTMENU takes screen coordinates. The point is 10 pixels inside the log's window
    // rectangle, which GetWindowRect gives in screen coordinates.
    SendMessageW(form.Memo1, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(form.Memo1),
                 MAKELPARAM(memo.left + 10, memo.top + 10));
    ASSERT_EQ(watch.seen.size(), 1U) << "the log's own menu is replaced by the form's";
    const MenuItems& items = watch.seen.front();
    EXPECT_EQ(items.texts, (std::vector<std::wstring>{L"Отменить", L"Вырезать", L"Копировать",
                                                      L"Вставить", L"Удалить", L"", L"Выделить всё",
                                                      L"", L"Экспорт кодов…"}));
    // Only the last item's id is checked, the export command the form handles itself.
    EXPECT_EQ(items.ids.back(), static_cast<UINT>(win32::kExportCodesCommand));
}

TEST(Win32WindowExport, TheLogsMenuCommandsReachTheLog) {
    Win32WindowOnFakes w;
    TForm1& form = w.Create();
    form.AppendLog("abc");
    // The command is sent to the form, not the log. The selection read back then shows whether the
    // form passed it on to the log.
    SendMessageW(form.Handle, WM_COMMAND, MAKEWPARAM(win32::kSelectAllCommand, 0), 0);
    // Starts at 1 so that an EM_GETSEL that writes nothing fails the start == 0 check.
    DWORD start = 1;
    DWORD end = 0;
    SendMessageW(form.Memo1, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0U);
    EXPECT_EQ(end, static_cast<DWORD>(GetWindowTextLengthW(form.Memo1)));
}

TEST(Win32WindowExport, TheItemWritesTheCodesInTheFormatOfTheChosenType) {
    Win32WindowOnFakes w({"COM1"});
    TForm1& form = w.CreateShown();
    ASSERT_TRUE(form.Logic().Capturing());
    MessagePump pump;
    LinePlayer play(w.line, 1'000'000);
    play.Frame(0x04, 0x08);
    // Export needs at least one collected code, so the test waits until the frame has been
    // decoded.
    ASSERT_TRUE(pump.RunUntil([&] { return !form.Logic().Codes().empty(); }));

    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    const std::string typed = win32::Narrow(folder) + "nec-window-export";
    // The name returned from the dialog has no extension. For the Flipper format the written file
    // is expected under that name plus ".ir", which is also the path the log line reports.
    const std::string written = typed + ".ir";
    // Deletes any file left from an earlier run, so an old file cannot make the check pass.
    DeleteFileW(win32::Widen(written).c_str());
    int asked = 0;
    // Replaces the modal save dialog. The stub counts how often it is asked, checks its owner is
    // the form, and returns a fixed target.
    form.exportDialog = [&](HWND owner) -> std::optional<ExportTarget> {
        ++asked;
        EXPECT_EQ(owner, form.Handle);
        return ExportTarget{typed, remote::ExportFormat::Flipper};
    };
    // What choosing the item does.
    SendMessageW(form.Handle, WM_COMMAND, MAKEWPARAM(win32::kExportCodesCommand, 0), 0);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(LastLine(form), Line(kCodesSaved, "1):" + written));
    const HANDLE file = CreateFileW(win32::Widen(written).c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Reads at most 25 bytes into a zero-filled 26-byte array, so the text always ends with a
    // terminator for EXPECT_STREQ.
    char start[26] = {};
    DWORD read = 0;
    ReadFile(file, start, sizeof(start) - 1, &read, nullptr);
    CloseHandle(file);
    // The file is deleted before the comparison, so it is removed whether or not the check passes.
    DeleteFileW(win32::Widen(written).c_str());
    EXPECT_STREQ(start, "Filetype: IR signals file");
}

}  // namespace
}  // namespace nec::ui
