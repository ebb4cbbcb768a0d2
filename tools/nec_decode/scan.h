// nec-decode --scan: the window's port scan, headless.
#pragma once

#include <cstdio>

#include "serial/port.h"

namespace nec::tool {

// Log lines to standard error, sorted free port names to standard output. Returns 0.
int RunScan();

// The same on the machine under `roots`, writing to the given streams; tests call this.
int RunScan(const serial::SystemRoots& roots, std::FILE* out, std::FILE* err);

}  // namespace nec::tool
