// Timings of the Win32 window, printed (Google Benchmark is not built for Windows): start-up
// until the window is shown and painted, in this process on the fake machine and as the real
// program, and what appending log lines costs, and whether that grows with the log.
//
//   win32_window_bench [PATH-OF-nec-decoder.exe]
//
// Needs a display (under Wine: tools/wine/wine-run --display).
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/win32_window_fixture.h"

namespace nec::ui {
namespace {

using test::LogLines;
using test::MessagePump;
using test::Win32WindowOnFakes;

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void Report(const char* what, const std::vector<double>& ms) {
    std::printf("%-58s median %8.1f ms  (min %.1f, max %.1f, n=%zu)\n", what, Median(ms),
                *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()),
                ms.size());
}

// Until no window of this thread waits to be painted.
void PaintEverything(MessagePump& pump) {
    pump.RunUntil([] { return (HIWORD(GetQueueStatus(QS_PAINT)) & QS_PAINT) == 0; });
}

// Creation (scan, open, the capture thread's start) through to the window shown and painted.
void StartUpInProcess() {
    std::vector<double> ms;
    for (int run = 0; run < 10; ++run) {
        Win32WindowOnFakes w({"COM3", "COM1"});
        MessagePump pump;
        const auto start = Clock::now();
        TForm1& form = w.Create();
        form.Show();
        PaintEverything(pump);
        ms.push_back(MsSince(start));
        if (!form.Logic().Capturing()) {
            std::puts("start-up did not start the capture");
        }
    }
    Report("start-up to shown, in process (fake ports)", ms);
}

// The real program: from CreateProcess until its window is visible, then closed.
void StartUpAsAProgram(const std::wstring& path) {
    std::vector<double> ms;
    for (int run = 0; run < 10; ++run) {
        std::wstring commandLine = L"\"" + path + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        const auto start = Clock::now();
        if (CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                           nullptr, &startup, &process) == FALSE) {
            std::printf("cannot start the program: %lu\n", GetLastError());
            return;
        }
        WaitForInputIdle(process.hProcess, 20'000);
        HWND form = nullptr;
        while (form == nullptr && MsSince(start) < 30'000) {
            HWND found = nullptr;
            while ((found = FindWindowExW(nullptr, found, win32::kFormClassName,
                                          win32::kFormCaption)) != nullptr) {
                DWORD owner = 0;
                GetWindowThreadProcessId(found, &owner);
                if (owner == process.dwProcessId && IsWindowVisible(found) != FALSE) {
                    form = found;
                }
            }
            if (form == nullptr) {
                Sleep(1);
            }
        }
        // Shown once it has answered a message after showing: its first paint is done.
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(form, WM_NULL, 0, 0, SMTO_NORMAL, 20'000, &ignored);
        ms.push_back(MsSince(start));
        PostMessageW(form, WM_CLOSE, 0, 0);
        WaitForSingleObject(process.hProcess, 20'000);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    Report("start-up to shown, the program (CreateProcess, no ports)", ms);
}

// Hands `count` lines to the window the way the capture does, in batches the queue holds,
// letting the window apply each batch as its wake-up arrives.
void ApplyLines(TForm1& form, MessagePump& pump, int count) {
    constexpr int kBatch = 500;
    const std::string line = "Адрес: 04 Команда:1A REPEAT";
    for (int done = 0; done < count;) {
        const int n = std::min(kBatch, count - done);
        for (int i = 0; i < n; ++i) {
            form.Logic().CaptureSink().AppendLine(line);
        }
        pump.RunPending();
        done += n;
    }
    PaintEverything(pump);
}

void Append100k() {
    constexpr int kLines = 100'000;
    std::vector<double> ms;
    for (int run = 0; run < 3; ++run) {
        Win32WindowOnFakes w;
        MessagePump pump;
        TForm1& form = w.CreateShown();
        PaintEverything(pump);
        const auto start = Clock::now();
        ApplyLines(form, pump, kLines);
        ms.push_back(MsSince(start));
        const std::size_t lines = LogLines(form).size();
        if (lines != static_cast<std::size_t>(kLines)) {
            std::printf("lines were lost: %zu\n", lines);
        }
    }
    Report("100,000 log lines through the capture (batches of 500)", ms);
}

// 200 more lines, one AppendLog each, onto a log that already holds `existing` lines: the cost
// of an append must not grow with the log.
void AppendOnto(int existing) {
    constexpr int kAppends = 200;
    Win32WindowOnFakes w;
    MessagePump pump;
    TForm1& form = w.CreateShown();
    ApplyLines(form, pump, existing);
    std::vector<double> ms;
    for (int run = 0; run < 3; ++run) {
        const auto start = Clock::now();
        for (int i = 0; i < kAppends; ++i) {
            form.AppendLog("Адрес: 04 Команда:1A REPEAT");
        }
        PaintEverything(pump);
        ms.push_back(MsSince(start) / kAppends);
    }
    const std::string what =
        "one single-line AppendLog onto " + std::to_string(existing) + " lines";
    Report(what.c_str(), ms);
}

}  // namespace
}  // namespace nec::ui

int main(int argc, char** argv) {
    using namespace nec::ui;
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    StartUpInProcess();
    if (argc > 1) {
        std::wstring path = nec::ui::win32::Widen(argv[1]);
        // A Unix path, as the build gives it, is reached through Wine's drive Z:.
        if (!path.empty() && path.front() == L'/') {
            path = L"Z:" + path;
        }
        std::replace(path.begin(), path.end(), L'/', L'\\');
        StartUpAsAProgram(path);
    }
    Append100k();
    AppendOnto(0);
    AppendOnto(100'000);
    return 0;
}
