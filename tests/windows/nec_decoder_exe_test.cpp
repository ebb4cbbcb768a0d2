// The real nec-decoder.exe, started as a user starts it and driven from outside as a user
// would: its window found by class and caption, buttons pressed with BM_CLICK, a port name
// typed into PORTS, the log read back from the edit control, the window closed. The ports are
// the harness's links (see CMakeLists.txt): COM1 and COM2 are empty files, which open but
// give no modem signal, COM3 is a missing path, COM4 a pseudo-terminal (no modem lines) and
// COM6 a pseudo-terminal whose modem lines the harness answers, steady; the registry's serial
// device map lists what each test writes into it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "serial/messages.h"
#include "tests/support/edit_lines.h"
#include "tests/windows/win_test_support.h"
#include "ui/win32/Unit1.h"
#include "ui/win32/wide_text.h"

namespace nec::ui::win32 {
namespace {

namespace text = serial::text;
using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::ElementsAreArray;

std::string Line(std::string_view a, std::string_view b) {
    return std::string(a) + std::string(b);
}

constexpr const char* kSerialComm = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

// The serial device map for one test: written on construction (volatile), removed after.
class SerialCommKey {
  public:
    explicit SerialCommKey(const std::vector<std::string>& ports) { Set(ports); }
    ~SerialCommKey() { Clear(); }
    SerialCommKey(const SerialCommKey&) = delete;
    SerialCommKey& operator=(const SerialCommKey&) = delete;

    // Replaces the listed ports; enumerated in the order given.
    void Set(const std::vector<std::string>& ports) {
        Clear();
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSerialComm, 0, nullptr, REG_OPTION_VOLATILE,
                            KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
            ADD_FAILURE() << "cannot write the serial device map";
            return;
        }
        for (std::size_t i = 0; i < ports.size(); ++i) {
            const std::string name = "\\Device\\Serial" + std::to_string(i);
            RegSetValueExA(key, name.c_str(), 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(ports[i].c_str()),
                           static_cast<DWORD>(ports[i].size() + 1));
            names_.push_back(name);
        }
        RegCloseKey(key);
    }

  private:
    void Clear() {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSerialComm, 0, KEY_WRITE, &key) == ERROR_SUCCESS) {
            for (const std::string& name : names_) {
                RegDeleteValueA(key, name.c_str());
            }
            RegCloseKey(key);
        }
        names_.clear();
    }

    std::vector<std::string> names_;
};

// Polls until `done` holds or `limit` passes.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A message to the program's window that gives up rather than hang the test.
LRESULT Send(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    DWORD_PTR result = 0;
    if (SendMessageTimeoutW(hwnd, message, wParam, lParam, SMTO_NORMAL, 20'000, &result) == 0) {
        ADD_FAILURE() << "the window did not answer message " << message;
    }
    return static_cast<LRESULT>(result);
}

std::wstring TextOf(HWND hwnd) {
    const auto length = static_cast<std::size_t>(Send(hwnd, WM_GETTEXTLENGTH));
    std::wstring text(length + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        Send(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
    return text;
}

// Where the program is: the build knows it as a Unix path, and Wine's drive Z: is the root.
std::wstring ProgramPath() {
    std::wstring path = L"Z:" + Widen(NEC_DECODER_EXE);
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

// The program, running: its process and the controls of its window.
class RunningProgram {
  public:
    RunningProgram() {
        const std::wstring path = ProgramPath();
        std::wstring commandLine = L"\"" + path + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        if (CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                           nullptr, &startup, &process_) == FALSE) {
            ADD_FAILURE() << "cannot start " << NEC_DECODER_EXE << ": " << GetLastError();
            return;
        }
        // Found once it is shown: FormCreate (the scan and Start) has run by then.
        WaitFor([&] {
            HWND found = nullptr;
            while ((found = FindWindowExW(nullptr, found, kFormClassName, kFormCaption)) !=
                   nullptr) {
                DWORD owner = 0;
                GetWindowThreadProcessId(found, &owner);
                if (owner == process_.dwProcessId && IsWindowVisible(found) != FALSE) {
                    form = found;
                    return true;
                }
            }
            return false;
        });
        if (form == nullptr) {
            ADD_FAILURE() << "the window never showed";
            return;
        }
        memo = GetDlgItem(form, kMemo1Id);
        button1 = GetDlgItem(form, kButton1Id);
        button2 = GetDlgItem(form, kButton2Id);
        button3 = GetDlgItem(form, kButton3Id);
        ports = GetDlgItem(form, kPortsId);
        pin = GetDlgItem(form, kPinId);
        portsEdit = FindWindowExW(ports, nullptr, L"Edit", nullptr);
    }

    ~RunningProgram() {
        if (process_.hProcess == nullptr) {
            return;
        }
        if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
            if (form != nullptr) {
                PostMessageW(form, WM_CLOSE, 0, 0);
            }
            if (WaitForSingleObject(process_.hProcess, 20'000) == WAIT_TIMEOUT) {
                ADD_FAILURE() << "the program did not end; terminated";
                TerminateProcess(process_.hProcess, 99);
                WaitForSingleObject(process_.hProcess, 5'000);
            }
        }
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    [[nodiscard]] bool Started() const { return form != nullptr; }

    [[nodiscard]] std::vector<std::string> Log() const {
        return test::SplitLines(Narrow(TextOf(memo)));
    }
    // Waits until the log holds `count` lines and no more come for a moment.
    [[nodiscard]] std::vector<std::string> LogOf(std::size_t count) const {
        WaitFor([&] { return Log().size() >= count; });
        std::this_thread::sleep_for(200ms);
        return Log();
    }

    [[nodiscard]] bool StartEnabled() const { return IsWindowEnabled(button1) != FALSE; }
    [[nodiscard]] bool StopEnabled() const { return IsWindowEnabled(button2) != FALSE; }
    [[nodiscard]] bool Idle() const { return StartEnabled() && !StopEnabled(); }
    [[nodiscard]] bool Checked() const { return Send(pin, BM_GETCHECK) == BST_CHECKED; }
    [[nodiscard]] std::string PortText() const { return Narrow(TextOf(ports)); }
    [[nodiscard]] std::vector<std::string> PortItems() const {
        std::vector<std::string> items;
        const auto count = Send(ports, CB_GETCOUNT);
        for (LRESULT i = 0; i < count; ++i) {
            std::wstring item(static_cast<std::size_t>(Send(ports, CB_GETLBTEXTLEN, i)) + 1, L'\0');
            item.resize(static_cast<std::size_t>(
                Send(ports, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()))));
            items.push_back(Narrow(item));
        }
        return items;
    }

    void Click(HWND button) const { Send(button, BM_CLICK); }
    void Type(const std::string& name) const {
        const std::wstring wide = Widen(name);
        Send(portsEdit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
    }

    // Closes the window as the operator does; the exit status, or -1 if it did not end.
    int Close() {
        PostMessageW(form, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(process_.hProcess, 20'000) != WAIT_OBJECT_0) {
            return -1;
        }
        DWORD status = 0;
        GetExitCodeProcess(process_.hProcess, &status);
        return static_cast<int>(status);
    }

    HWND form = nullptr;
    HWND memo = nullptr;
    HWND button1 = nullptr;
    HWND button2 = nullptr;
    HWND button3 = nullptr;
    HWND ports = nullptr;
    HWND portsEdit = nullptr;
    HWND pin = nullptr;

  private:
    PROCESS_INFORMATION process_{};
};

const std::string kMissingCom3 = Line(text::kPortMissing, ":COM3");
const std::string kFreeCom1 = Line(text::kPortFree, "COM1");
const std::string kFreeCom2 = Line(text::kPortFree, "COM2");

TEST(NecDecoderExe, StartsOnTheFirstFreePortAndReturnsToIdleWithoutASignal) {
    NEC_REQUIRE_HARNESS_LINKS();
    const SerialCommKey registry({"COM3", "COM2", "COM1"});
    RunningProgram program;
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(WaitFor([&] { return program.Idle(); }));
    // A file gives no modem signal: the capture ends at once with one line, and the window
    // goes back to idle as Stop would.
    EXPECT_THAT(program.LogOf(7),
                ElementsAre(kMissingCom3, kFreeCom2, kFreeCom1, Line("2", text::kFreeCount),
                            Line(text::kStarted, "COM1"), Line(text::kSignalLost, "COM1"),
                            Line(text::kStopped, "COM1")));
    EXPECT_THAT(program.PortItems(), ElementsAre("COM1", "COM2"));
    EXPECT_EQ(program.PortText(), "COM1");
    EXPECT_FALSE(program.Checked());
    EXPECT_EQ(program.Close(), 0);
}

TEST(NecDecoderExe, WithoutFreePortsItComesUpIdleAndQuiet) {
    NEC_REQUIRE_HARNESS_LINKS();
    const SerialCommKey registry({"COM3"});
    RunningProgram program;
    ASSERT_TRUE(program.Started());
    EXPECT_THAT(program.LogOf(1), ElementsAre(kMissingCom3));
    EXPECT_TRUE(program.Idle());
    EXPECT_EQ(program.PortText(), "");
    EXPECT_EQ(program.Close(), 0);
}

TEST(NecDecoderExe, CarriesItsIcon) {
#ifndef NEC_DECODER_HAS_ICON
    GTEST_SKIP() << "built without data/icons/nec-decoder.ico";
#endif
    EXPECT_GE(ExtractIconExW(ProgramPath().c_str(), -1, nullptr, nullptr, 0), 1u);
}

// The idle and open-failed columns of the action-by-state table, pressed for real, one row
// after another in one running program. A file and a plain pseudo-terminal both fail at the
// first wait, so Start on them goes back to idle by itself; the capturing column follows on the
// modem link below.
TEST(NecDecoderExe, ActionsByStatePressedForReal) {
    NEC_REQUIRE_HARNESS_LINKS();
    SerialCommKey registry({});
    RunningProgram program;
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.Log().empty());

    enum class State { Idle, OpenFailed };
    struct Row {
        const char* what;
        State before;
        std::function<void()> act;
        std::vector<std::string> lines;  // what the row adds to the log
        State after;
        bool checked;
    };
    const std::vector<Row> rows = {
        {"idle: Start with no port name does nothing",
         State::Idle,
         [&] { program.Click(program.button1); },
         {},
         State::Idle,
         false},
        {"idle: Stop cannot be pressed",
         State::Idle,
         [&] { program.Click(program.button2); },
         {},
         State::Idle,
         false},
        {"idle: PIN", State::Idle, [&] { program.Click(program.pin); }, {}, State::Idle, true},
        {"idle: Refresh scans",
         State::Idle,
         [&] {
             registry.Set({"COM1", "COM3"});
             program.Click(program.button3);
         },
         {kFreeCom1, kMissingCom3, Line("1", text::kFreeCount)},
         State::Idle,
         true},
        {"idle: Start on a port without a signal",
         State::Idle,
         [&] { program.Click(program.button1); },
         {Line(text::kStarted, "COM1"), Line(text::kSignalLost, "COM1"),
          Line(text::kStopped, "COM1")},
         State::Idle,
         true},
        {"idle: Start on a typed port that is not listed",
         State::Idle,
         [&] {
             program.Type("COM2");
             program.Click(program.button1);
         },
         {Line(text::kStarted, "COM2"), Line(text::kSignalLost, "COM2"),
          Line(text::kStopped, "COM2")},
         State::Idle,
         true},
        {"idle: Start on a pseudo-terminal, which has no modem lines",
         State::Idle,
         [&] {
             program.Type("COM4");
             program.Click(program.button1);
         },
         {Line(text::kStarted, "COM4"), Line(text::kSignalLost, "COM4"),
          Line(text::kStopped, "COM4")},
         State::Idle,
         true},
        {"idle: Start whose open fails",
         State::Idle,
         [&] {
             program.Type("COM3");
             program.Click(program.button1);
         },
         {std::string(text::kPortMissing)},
         State::OpenFailed,
         true},
        {"open failed: Start cannot be pressed",
         State::OpenFailed,
         [&] { program.Click(program.button1); },
         {},
         State::OpenFailed,
         true},
        {"open failed: PIN",
         State::OpenFailed,
         [&] { program.Click(program.pin); },
         {},
         State::OpenFailed,
         false},
        {"open failed: Stop",
         State::OpenFailed,
         [&] { program.Click(program.button2); },
         {Line(text::kStopped, "COM3")},
         State::Idle,
         false},
        {"idle: Start whose open fails, again",
         State::Idle,
         [&] { program.Click(program.button1); },
         {std::string(text::kPortMissing)},
         State::OpenFailed,
         false},
        {"open failed: Refresh stops, then scans",
         State::OpenFailed,
         [&] { program.Click(program.button3); },
         {Line(text::kStopped, "COM3"), kFreeCom1, kMissingCom3, Line("1", text::kFreeCount)},
         State::Idle,
         false},
    };
    const auto stateNow = [&] { return program.Idle() ? State::Idle : State::OpenFailed; };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(stateNow(), row.before);
        ASSERT_NE(program.StartEnabled(), program.StopEnabled()) << "always opposite";
        const std::size_t before = program.Log().size();
        row.act();
        const std::vector<std::string> log = program.LogOf(before + row.lines.size());
        ASSERT_GE(log.size(), before);
        EXPECT_THAT(
            std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(before), log.end()),
            ElementsAreArray(row.lines));
        ASSERT_TRUE(WaitFor([&] { return stateNow() == row.after; }, 5s));
        EXPECT_EQ(program.Checked(), row.checked);
    }
    EXPECT_EQ(program.PortText(), "COM1");
    EXPECT_EQ(program.Close(), 0);
}

TEST(NecDecoderExe, ClosingInEveryStateEndsWithStatusZero) {
    NEC_REQUIRE_HARNESS_LINKS();
    const SerialCommKey registry({"COM3"});
    {
        RunningProgram idle;
        ASSERT_TRUE(idle.Started());
        EXPECT_EQ(idle.Close(), 0);
    }
    {
        RunningProgram openFailed;
        ASSERT_TRUE(openFailed.Started());
        openFailed.Type("COM3");
        openFailed.Click(openFailed.button1);
        ASSERT_TRUE(WaitFor([&] { return openFailed.StopEnabled(); }));
        EXPECT_EQ(openFailed.Close(), 0);
    }
}

// A port whose modem lines answer (the harness's "modem" link: CTS on, never changing) holds a
// capture as a real port with a quiet receiver does: the capturing state lasts, Start cannot be
// pressed, PIN changes nothing in the log, and closing ends the program at once with status 0.
TEST(NecDecoderExe, CapturingHoldsOnAPortWithModemLinesAndClosingEndsIt) {
    NEC_REQUIRE_MODEM_LINK();
    const SerialCommKey registry({"COM6"});
    RunningProgram program;
    ASSERT_TRUE(program.Started());
    const std::vector<std::string> started = {
        Line(text::kPortFree, "COM6"), Line("1", text::kFreeCount), Line(text::kStarted, "COM6")};
    EXPECT_THAT(program.LogOf(3), ElementsAreArray(started));
    std::this_thread::sleep_for(1s);  // a capture that ended would have said so by now
    EXPECT_FALSE(program.StartEnabled());
    EXPECT_TRUE(program.StopEnabled());

    program.Click(program.button1);  // disabled
    program.Click(program.pin);
    EXPECT_TRUE(program.Checked());
    program.Click(program.pin);
    EXPECT_FALSE(program.Checked());
    EXPECT_THAT(program.LogOf(3), ElementsAreArray(started));
    EXPECT_TRUE(program.StopEnabled());

    EXPECT_EQ(program.Close(), 0);
}

// Stop and Refresh while capturing, pressed for real: each ends the pending wait of the
// capture, the window says so and is idle again. Then many more presses, each timed from the
// click until the window has handled it; the figures are printed, and a press that hangs fails
// within the message time-out instead of hanging the test.
TEST(NecDecoderExe, StopAndRefreshWhileCapturing) {
    NEC_REQUIRE_MODEM_LINK();
    const SerialCommKey registry({"COM6"});
    RunningProgram program;
    ASSERT_TRUE(program.Started());
    ASSERT_THAT(program.LogOf(3), testing::Contains(Line(text::kStarted, "COM6")));
    program.Click(program.button2);
    EXPECT_THAT(program.LogOf(4).back(), Line(text::kStopped, "COM6"));
    EXPECT_TRUE(program.Idle());
    program.Click(program.button1);
    program.Click(program.button3);
    EXPECT_THAT(program.LogOf(8),
                ElementsAre(Line(text::kPortFree, "COM6"), Line("1", text::kFreeCount),
                            Line(text::kStarted, "COM6"), Line(text::kStopped, "COM6"),
                            Line(text::kStarted, "COM6"), Line(text::kStopped, "COM6"),
                            Line(text::kPortFree, "COM6"), Line("1", text::kFreeCount)));
    EXPECT_TRUE(program.Idle());

    constexpr int kCycles = 100;  // Stop and Refresh by turns
    std::vector<double> stopTook;
    std::vector<double> refreshTook;
    for (int i = 0; i < kCycles; ++i) {
        program.Click(program.button1);
        ASSERT_TRUE(WaitFor([&] { return program.StopEnabled(); }, 5s)) << "cycle " << i;
        const bool stop = i % 2 == 0;
        const auto start = std::chrono::steady_clock::now();
        program.Click(stop ? program.button2 : program.button3);
        (stop ? stopTook : refreshTook)
            .push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
        ASSERT_FALSE(HasFailure()) << "cycle " << i;
        ASSERT_TRUE(WaitFor([&] { return program.Idle(); }, 5s)) << "cycle " << i;
    }
    const std::vector<std::string> log = program.LogOf(8 + kCycles * 2 + kCycles / 2 * 2);
    EXPECT_EQ(std::count(log.begin(), log.end(), Line(text::kStarted, "COM6")), kCycles + 2);
    EXPECT_EQ(std::count(log.begin(), log.end(), Line(text::kStopped, "COM6")), kCycles + 2);
    EXPECT_EQ(std::count(log.begin(), log.end(), Line(text::kSignalLost, "COM6")), 0);
    for (auto* took : {&stopTook, &refreshTook}) {
        std::sort(took->begin(), took->end());
        std::printf("%zu presses of %s while capturing: median %.1f ms, worst %.1f ms\n",
                    took->size(), took == &stopTook ? "Stop" : "Refresh (with its scan)",
                    (*took)[took->size() / 2], took->back());
    }
    EXPECT_EQ(program.Close(), 0);
}

}  // namespace
}  // namespace nec::ui::win32
