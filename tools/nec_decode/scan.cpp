#include "scan.h"

#include <cstdio>

namespace nec::tool {

int RunScan() {
    std::fputs("nec-decode: --scan is not available yet\n", stderr);
    return 2;
}

}  // namespace nec::tool
