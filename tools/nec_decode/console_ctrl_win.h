// The console control handler that WakeAndStop installs on Windows; tests call it as the
// system does.
#pragma once

#include <windows.h>

namespace nec::tool {

// Ctrl+C and Ctrl+Break ask the live capture to stop and return at once. Closing the console,
// logging off and shutting down end the process as soon as the handler returns, so for those
// it returns only once the capture has stopped and the recording is flushed and closed.
// FALSE (the system's default: end the process) while no capture runs.
BOOL WINAPI HandleConsoleCtrl(DWORD type);

}  // namespace nec::tool
