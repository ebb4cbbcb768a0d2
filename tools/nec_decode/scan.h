// nec-decode --scan: the window's port scan, headless.
#pragma once

namespace nec::tool {

// Log lines to standard error, sorted free port names to standard output. Returns 0.
int RunScan();

}  // namespace nec::tool
