// Test-only: the Win32 window on fake devices after a simulated key press (two repeats, then
// the frame's report and diagram), its client area read back from the screen and saved as a
// PNG. Run on a display (under Wine: tools/wine/wine-run --display) for the documentation's
// screenshot:
//
//   win32_screenshot Z:/path/to/screenshot-windows.png [SECONDS]
//
// With SECONDS the window stays up that long afterwards, so the display can be grabbed from
// outside too (import -window root); where its client area lies on the screen is printed.
#include <windows.h>

#include <stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/win32_window_fixture.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fputs("usage: win32_screenshot OUTPUT.png [SECONDS]\n", stderr);
        return 2;
    }
    using namespace nec::test;
    Win32WindowOnFakes w({"COM3", "COM1"});
    TForm1& form = w.CreateShown();
    SetForegroundWindow(form.Handle);

    LinePlayer play(w.line, 1'000'000);
    play.FrameAndTwoRepeats(0x04, 0x1A);
    play.ReportHeldFrame();
    MessagePump pump;
    const bool shown = pump.RunUntil([&] { return LogHas(form, "Адрес: 04 Команда:1A"); });
    pump.RunFor(std::chrono::milliseconds(500));  // every control painted
    if (!shown) {
        std::fputs("win32_screenshot: the frame never reached the window\n", stderr);
        return 1;
    }

    // The client area as the screen shows it, which is what a screen grab of the display sees.
    RECT client{};
    GetClientRect(form.Handle, &client);
    POINT origin{0, 0};
    ClientToScreen(form.Handle, &origin);
    const int width = client.right;
    const int height = client.bottom;
    HDC screen = GetDC(nullptr);
    const std::vector<nec::Color> pixels = ReadPixels(screen, origin.x, origin.y, width, height);
    ReleaseDC(nullptr, screen);
    std::vector<std::uint8_t> rgb;
    rgb.reserve(pixels.size() * 3);
    for (const nec::Color c : pixels) {
        rgb.insert(rgb.end(), {c.r, c.g, c.b});
    }

    if (stbi_write_png(argv[1], width, height, 3, rgb.data(), width * 3) == 0) {
        std::fprintf(stderr, "win32_screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("client area %dx%d+%ld+%ld\n", width, height, origin.x, origin.y);
    std::fflush(stdout);
    if (argc == 3) {
        pump.RunFor(std::chrono::seconds(std::atoi(argv[2])));
    }
    return 0;
}
