#include "live.h"

#include <cstdio>

namespace nec::tool {

int RunLive(const LiveOptions& /*options*/) {
    std::fputs("nec-decode: --port is not available yet\n", stderr);
    return 2;
}

}  // namespace nec::tool
