// nec-decode --port: the capture, headless.
#pragma once

#include <cstdio>
#include <string>

#include "decoder/output.h"
#include "serial/port.h"
#include "tools/nec_decode/period_observer.h"

namespace nec::tool {

struct LiveOptions {
    std::string port;     // port name as the window takes it ("ttyUSB0", "COM3")
    std::string pngDir;   // empty: no PNG export
    std::string record;   // empty: no recording; else mode2 output file
    bool invert = false;  // inverted receiver
    bool frames = false;  // also print a line per complete frame
    bool json = false;    // the analysis decoder's JSON objects instead of the log's lines
    // Also sees every measured period, and may end the capture (--learn).
    PeriodObserver* observer = nullptr;
};

// The window's Start and Stop, headless. Returns the process exit status: 0 after a clean stop
// (SIGINT, SIGTERM or SIGHUP), 1 when the port cannot be opened, the capture cannot start on it
// (an unusable counter) or its signal is lost (a device without modem lines, unplugged), 2 for
// bad arguments (an unwritable folder or file) or output that cannot be written. The recording
// is created only once the port is open, and is on disk up to its last whole line after every
// batch the capture hands over; one that fails part way is cut back to that line.
int RunLive(const LiveOptions& options);

// What RunLive works with; tests substitute the port, the time and the streams.
struct LiveEnvironment {
    serial::PortOpener& opener;
    serial::Clock& clock;
    Sleeper& reportPause;
    std::FILE* out = nullptr;
    std::FILE* err = nullptr;
    Sleeper* startWait = nullptr;  // Start's 500 ms after the open; null: a real wait
};
int RunLive(const LiveOptions& options, const LiveEnvironment& environment);

}  // namespace nec::tool
