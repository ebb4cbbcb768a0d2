// Linux: kernel IR receivers (/dev/lircN: gpio-ir, mceusb and other USB receivers, TV cards)
// as capture sources. The kernel times every mark and space itself and hands them over as
// 32-bit mode2 words, so the capture reads periods instead of waiting for line changes.
#pragma once

#include <memory>
#include <string>

#include "serial/port.h"

namespace nec::serial {

// Whether `name` (a bare name under roots.dev, or an absolute path) stands for a kernel IR
// device: one named lircN, or a character device whose number a roots.sys/class/lirc/*/dev
// entry gives (a link of any name to it). Reads names and sysfs only; opens no device.
bool IsKernelIrDevice(const SystemRoots& roots, const std::string& name);

// Opens every name as a kernel IR receiver, read-only and exclusively among its own users: a
// missing node is NotFound, a node that is no kernel IR device NotFound too, one that decodes
// key codes itself KeyCodesOnly, a transmitter NotAReceiver.
std::unique_ptr<PortOpener> MakeKernelIrOpener(const SystemRoots& roots);

// The kernel IR devices to MakeKernelIrOpener, every other name to `serial`.
std::unique_ptr<PortOpener> WithKernelIrDevices(const SystemRoots& roots,
                                                std::unique_ptr<PortOpener> serial);

}  // namespace nec::serial
