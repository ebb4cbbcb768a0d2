// nec-decoder: the window. Takes no command line and keeps no settings.
#include <windows.h>

#include "ui/win32/Unit1.h"

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int show) {
    CreateForm1();  // the window and its controls; FormCreate scans and starts inside
    Form1->Show(show);
    const int status = nec::ui::win32::RunMessageLoop();
    // Closing ends the program. A running capture is not stopped first: its thread and the
    // open port end with the process, so closing never waits for the capture thread.
    ExitProcess(static_cast<UINT>(status));
}
