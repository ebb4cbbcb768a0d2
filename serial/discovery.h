// Port discovery: list the serial devices the system knows, probe each, log which are free,
// busy or missing, and hand over the sorted names of the free ones.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "serial/port.h"

namespace nec::serial {

enum class EnumStatus { Value, NoMoreItems, Error };

// The registry's serial device key on Windows, the kernel's tty list on Linux.
class DeviceSource {
  public:
    virtual ~DeviceSource() = default;
    // False: the list cannot be read at all (the registry error line).
    virtual bool Open() = 0;
    // The next port name, in enumeration order.
    virtual EnumStatus Next(std::string& name) = 0;
    virtual void Close() = 0;
};

std::unique_ptr<DeviceSource> MakeSystemDeviceSource(const SystemRoots& roots = {});

// Text order of the platform's locale, case ignored (COM10 between COM1 and COM2).
bool PortNameLess(const std::string& a, const std::string& b);

using LogLineFn = std::function<void(std::string_view)>;

// Replaces `ports` with the sorted free names when the enumeration completes; leaves it as it
// was when the list cannot be read. Appends the probe and error lines through `log`.
void ScanPorts(std::vector<std::string>& ports, DeviceSource& source, PortOpener& opener,
               const LogLineFn& log);

}  // namespace nec::serial
