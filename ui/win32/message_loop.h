// The Win32 program's message loop, with Form1's dialog keys.
#pragma once

#include <windows.h>

namespace nec::ui::win32 {

// One message of the program's loop: the dialog keys of Form1 first (Tab and Shift+Tab move
// between the controls, Enter and Space press a focused button), then translated and
// dispatched.
void DispatchFormMessage(MSG& msg);
// The program's loop: until the window is closed. Returns the exit status.
int RunMessageLoop();

}  // namespace nec::ui::win32
