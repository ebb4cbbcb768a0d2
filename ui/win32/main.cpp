// nec-decoder: the window. Takes no command line and keeps no settings.
#include <windows.h>

#include "ui/win32/Unit1.h"

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int show) {
    CreateForm1();  // the window and its controls; FormCreate scans and starts inside
    Form1->Show(show);
    // Closing the window ends the loop; how the program then ends: nec::ui::DestroyForm.
    const int status = nec::ui::win32::RunMessageLoop();
    DestroyForm1();
    return status;
}
