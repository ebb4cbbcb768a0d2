#include "serial/discovery.h"

#include <algorithm>
#include <utility>

#include "serial/messages.h"

namespace nec::serial {
namespace {

// Closes an opened source on every way out of the scan, exceptions from the log included.
class SourceCloser {
  public:
    explicit SourceCloser(DeviceSource& source) : source_(source) {}
    ~SourceCloser() { source_.Close(); }
    SourceCloser(const SourceCloser&) = delete;
    SourceCloser& operator=(const SourceCloser&) = delete;

  private:
    DeviceSource& source_;
};

// Opens the port once to see whether it is free; a free port is closed again at once so the
// scan never leaves one open. Returns true when the name belongs in the found list.
bool Probe(PortOpener& opener, const std::string& name, const LogLineFn& log) {
    OpenResult result = opener.Open(name);
    if (!result.port) {
        const std::string line = text::ProbeErrorLine(result, name);
        if (!line.empty()) {
            log(line);
        }
        return false;
    }
    std::string line(text::kPortFree);
    line += name;
    log(line);
    result.port.reset();
    return true;
}

}  // namespace

void ScanPorts(std::vector<std::string>& ports, DeviceSource& source, PortOpener& opener,
               const LogLineFn& log) {
    if (!source.Open()) {
        log(text::kRegistryError);
        return;
    }
    const SourceCloser closer(source);

    std::vector<std::string> found;
    std::string name;
    for (;;) {
        name.clear();
        const EnumStatus status = source.Next(name);
        if (status == EnumStatus::Value) {
            if (Probe(opener, name, log)) {
                found.push_back(name);
            }
            continue;
        }
        if (status == EnumStatus::NoMoreItems) {
            std::stable_sort(found.begin(), found.end(), PortNameLess);
            ports = std::move(found);
            return;
        }
        // The ports found so far are dropped; their lines stay in the log.
        log(text::kRegistryError);
        return;
    }
}

}  // namespace nec::serial
