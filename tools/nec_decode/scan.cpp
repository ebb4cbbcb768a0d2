#include "tools/nec_decode/scan.h"

#include <string>
#include <string_view>
#include <vector>

#include "serial/discovery.h"
#include "tools/nec_decode/diagnostics.h"

namespace nec::tool {

int RunScan() {
    return RunScan(serial::SystemRoots{}, stdout, stderr);
}

int RunScan(const serial::SystemRoots& roots, std::FILE* out, std::FILE* err) {
    const auto source = serial::MakeSystemDeviceSource(roots);
    const auto opener = serial::MakeSystemPortOpener(roots);
    std::vector<std::string> ports;
    serial::ScanPorts(ports, *source, *opener, [err](std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), err);
        std::fputc('\n', err);
    });
    for (const std::string& port : ports) {
        std::fwrite(port.data(), 1, port.size(), out);
        std::fputc('\n', out);
    }
    std::fflush(err);
    std::fflush(out);
    // A list that cannot be read is reported by its line, not by the exit status.
    return kExitSuccess;
}

}  // namespace nec::tool
