// nec-decode --port: the capture, headless.
#pragma once

#include <string>

namespace nec::tool {

struct LiveOptions {
    std::string port;      // port name as the window takes it ("ttyUSB0", "COM3")
    std::string pngDir;    // empty: no PNG export
    std::string record;    // empty: no recording; else mode2 output file
    bool invert = false;   // inverted receiver
    bool frames = false;   // also print a line per complete frame
};

// Returns the process exit status: 0 after a clean stop, 1 when the port cannot be opened,
// 2 for bad arguments (an unwritable folder or file).
int RunLive(const LiveOptions& options);

}  // namespace nec::tool
