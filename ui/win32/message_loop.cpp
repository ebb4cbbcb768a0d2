#include "ui/win32/message_loop.h"

#include "ui/win32/Unit1.h"

namespace nec::ui::win32 {

void DispatchFormMessage(MSG& msg) {
    if (Form1 != nullptr && Form1->Handle != nullptr && IsDialogMessageW(Form1->Handle, &msg)) {
        return;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

int RunMessageLoop() {
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        DispatchFormMessage(msg);
    }
    return static_cast<int>(msg.wParam);
}

}  // namespace nec::ui::win32
