// Test-only: the window on fake devices after a simulated key press (two repeats, then the
// frame's report and diagram), saved as a PNG. Run under a real X server (xvfb-run -a) for the
// documentation's screenshot; any platform works for a smoke run.
#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <cstdio>

#include "tests/support/qt_window_fixture.h"

int main(int argc, char** argv) {
    const QApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: ui_screenshot OUTPUT.png\n", stderr);
        return 2;
    }
    using namespace nec::test;
    WindowOnFakes w({"COM3", "COM1"});
    TForm1& form = w.Create();
    form.show();

    LinePlayer play(w.line, 1'000'000);
    play.FrameAndTwoRepeats(0x04, 0x1A);
    play.ReportHeldFrame();
    const bool shown = ServeUntil([&] {
        return LogLines(form).contains("Адрес: 04 Команда:1A") && form.windowHandle() != nullptr &&
               form.windowHandle()->isExposed();
    });
    ServeUntil([] { return false; }, 300);  // let the window manager-less server settle and paint
    if (!shown) {
        std::fputs("ui_screenshot: the frame never reached the window\n", stderr);
        return 1;
    }
    QPixmap shot = form.screen()->grabWindow(form.winId());
    if (shot.isNull()) {
        shot = form.grab();
    }
    if (!shot.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "ui_screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
