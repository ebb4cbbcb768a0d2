// The Win32 window on the fake machine (tests/support/form_fixture.h), and helpers to run its
// messages and read it back.
#pragma once

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decoder/drawing.h"
#include "tests/support/edit_lines.h"
#include "tests/support/form_fixture.h"
#include "ui/win32/Unit1.h"
#include "ui/win32/wide_text.h"

namespace nec::test {

// The Win32 window over the fake machine; destroyed with the fixture.
class Win32WindowOnFakes : public FormFixture {
  public:
    using FormFixture::FormFixture;
    ~Win32WindowOnFakes() { DestroyForm1(); }
    Win32WindowOnFakes(const Win32WindowOnFakes&) = delete;
    Win32WindowOnFakes& operator=(const Win32WindowOnFakes&) = delete;

    TForm1& Create(std::size_t queueCapacity = 1024) {
        ui::FormDeps deps = Deps();
        deps.queueCapacity = queueCapacity;
        deps.collectCodes = collectCodes;
        CreateForm1(std::move(deps));
        return *Form1;
    }
    TForm1& CreateShown(std::size_t queueCapacity = 1024) {
        Create(queueCapacity).Show();
        return *Form1;
    }

    bool collectCodes = true;  // the capture's periods cross the queue for the export
};

// Runs the window's messages the way the program's loop does and counts them by message.
// Bounded, so a front end that keeps waking itself fails a test instead of hanging it.
class MessagePump {
  public:
    // Until `done` holds (true), or `limit` has passed without it (false).
    bool RunUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            MSG msg{};
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE) {
                Dispatch(msg);
                if (std::chrono::steady_clock::now() >= deadline) {
                    return done();
                }
            }
            if (done()) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        }
    }
    // Everything that arrives for `period`.
    void RunFor(std::chrono::milliseconds period) {
        RunUntil([] { return false; }, period);
    }
    // What is queued now, and what that leads to, for at most a second.
    void RunPending() {
        RunUntil(
            [] {
                MSG msg{};
                return PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE) == FALSE;
            },
            std::chrono::seconds(1));
    }

    [[nodiscard]] int Count(UINT message) const {
        const auto it = counts_.find(message);
        return it == counts_.end() ? 0 : it->second;
    }
    void ResetCounts() { counts_.clear(); }
    // The exit status of a WM_QUIT seen, or -1.
    [[nodiscard]] int QuitCode() const { return quitCode_; }

  private:
    void Dispatch(MSG& msg) {
        ++counts_[msg.message];
        if (msg.message == WM_QUIT) {
            quitCode_ = static_cast<int>(msg.wParam);
            return;
        }
        ui::win32::DispatchFormMessage(msg);
    }

    std::map<UINT, int> counts_;
    int quitCode_ = -1;
};

// Waits, without serving the window, until the capture has taken every change fed to the line:
// true if it did within `limit`. Otherwise the window is served until it has (a capture held
// up by its wake-up is let go), and the answer is false.
inline bool ConsumedWithoutServing(FakeLine& line, MessagePump& pump,
                                   std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto consumed = std::async(std::launch::async, [&line] { line.WaitUntilConsumed(); });
    if (consumed.wait_for(limit) == std::future_status::ready) {
        return true;
    }
    pump.RunUntil(
        [&] { return consumed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return false;
}

inline std::wstring WindowText(HWND hwnd) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    text.resize(
        static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

inline std::vector<std::string> LogLines(const TForm1& form) {
    return SplitLines(ui::win32::Narrow(WindowText(form.Memo1)));
}

inline bool LogHas(const TForm1& form, std::string_view line) {
    const std::vector<std::string> lines = LogLines(form);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The log's last line; empty while the log is.
inline std::string LastLine(const TForm1& form) {
    const std::vector<std::string> lines = LogLines(form);
    return lines.empty() ? std::string() : lines.back();
}

// A control's place in the client area of `relativeTo`.
inline RECT PlaceIn(HWND control, HWND relativeTo) {
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, relativeTo, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// A width x height block of `source` from (x, y), in rows.
inline std::vector<Color> ReadPixels(HDC source, int x, int y, int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC memory = CreateCompatibleDC(source);
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, source, x, y, SRCCOPY);
    GdiFlush();
    std::vector<Color> pixels;
    pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const auto* p = static_cast<const std::uint32_t*>(bits);
    for (int i = 0; i < width * height; ++i) {
        pixels.push_back({static_cast<std::uint8_t>(p[i] >> 16),
                          static_cast<std::uint8_t>(p[i] >> 8), static_cast<std::uint8_t>(p[i])});
    }
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    return pixels;
}

// What a window shows now, read back from its device context: rows of width x height.
inline std::vector<Color> WindowPixels(HWND hwnd, int width, int height) {
    HDC source = GetDC(hwnd);
    std::vector<Color> pixels = ReadPixels(source, 0, 0, width, height);
    ReleaseDC(hwnd, source);
    return pixels;
}

}  // namespace nec::test
