// A throw-away machine in a temporary folder: sysfs tty and lirc classes laid out with the same
// symlinks as the kernel's, and a /dev whose names point at pseudo-terminals or nowhere.
// Shared by the discovery tests and benchmarks; never touches the real /sys or /dev.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "serial/discovery.h"
#include "serial/port.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_files.h"

namespace nec::test {

namespace fs = std::filesystem;

class FakeMachine {
  public:
    FakeMachine() {
        fs::create_directories(root_ / "sys/class/tty");
        fs::create_directories(root_ / "dev");
    }

    [[nodiscard]] serial::SystemRoots Roots() const {
        return {(root_ / "sys").string(), (root_ / "dev").string()};
    }
    [[nodiscard]] fs::path Root() const { return root_.path(); }

    // A tty backed by a device under devices/<parent>, e.g. "pnp0/00:01" or
    // "pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/ttyUSB0". `type` is serial_core's attribute.
    void AddDeviceTty(const std::string& name, const std::string& parent,
                      std::optional<std::string> type = std::nullopt) {
        const fs::path entry = AddClassEntry(name, parent + "/tty/" + name);
        fs::create_directory_symlink("../..", entry / "device");
        if (type) {
            WriteFile(entry / "type", *type);
        }
    }

    // tty0..tty63, console, ptmx: no device behind them.
    void AddVirtualTty(const std::string& name) { AddClassEntry(name, "virtual/tty/" + name); }

    void SetConsoleActive(const std::string& active) {
        if (!fs::exists(root_ / "sys/class/tty/console")) {
            AddVirtualTty("console");
        }
        WriteFile(root_ / "sys/devices/virtual/tty/console/active", active);
    }

    // A kernel IR device as rc-core lists it: class/lirc/<name> leading to
    // devices/<parent>/rc/<rc>/<name>, whose `dev` holds its number ("252:0").
    void AddLircDevice(const std::string& name, const std::string& parent, const std::string& rc,
                       const std::string& number) {
        const std::string devicePath = parent + "/rc/" + rc + "/" + name;
        const fs::path entry = root_ / "sys/devices" / devicePath;
        fs::create_directories(entry);
        WriteFile(entry / "dev", number + "\n");
        fs::create_directories(root_ / "sys/class/lirc");
        fs::create_directory_symlink("../../devices/" + devicePath,
                                     root_ / "sys/class/lirc" / name);
    }

    // dev/<name> pointing at `target` (a pseudo-terminal slave, or a path that does not exist).
    void LinkDev(const std::string& name, const std::string& target) {
        fs::create_symlink(target, root_ / "dev" / name);
    }
    // dev/<name> leading to the terminal's slave, where the real opener finds a tty.
    void LinkDev(const std::string& name, const PseudoTerminal& terminal) {
        if (!terminal.ok()) {
            throw std::runtime_error("no pseudo-terminal for " + name);
        }
        LinkDev(name, terminal.SlavePath());
    }

    // The typical PC: a virtual console range, the console on ttyS0, a phantom ttyS2.
    void AddTypicalPc() {
        for (const char* name : {"tty", "tty0", "tty1", "tty63", "ptmx"}) {
            AddVirtualTty(name);
        }
        SetConsoleActive("tty0 ttyS0\n");
        AddDeviceTty("ttyS0", "pnp0/00:00", "4\n");
        AddDeviceTty("ttyS1", "pnp0/00:01", "4\n");
        AddDeviceTty("ttyS2", "platform/serial8250", "0\n");
        AddDeviceTty("ttyUSB0", "pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/ttyUSB0");
    }

  private:
    fs::path AddClassEntry(const std::string& name, const std::string& devicePath) {
        fs::path entry = root_ / "sys/devices" / devicePath;
        fs::create_directories(entry);
        fs::create_directory_symlink("../../devices/" + devicePath, root_ / "sys/class/tty" / name);
        return entry;
    }

    TempDir root_{"nec-discovery"};
};

// The typical PC whose ttyS0 (the console), ttyS1 and ttyUSB0 lead to pseudo-terminals, with
// the real opener over it: what the scan tests add their own ports and receivers to.
class TypicalPcScan {
  protected:
    TypicalPcScan() {
        machine_.AddTypicalPc();
        machine_.LinkDev("ttyS0", console_);
        machine_.LinkDev("ttyS1", s1_);
        machine_.LinkDev("ttyUSB0", usb0_);
    }

    // One scan as Refresh runs it: the free names into `ports`, the lines it logs returned.
    std::vector<std::string> Scan(std::vector<std::string>& ports) {
        const auto source = serial::MakeSystemDeviceSource(machine_.Roots());
        std::vector<std::string> lines;
        serial::ScanPorts(ports, *source, *opener_,
                          [&lines](std::string_view line) { lines.emplace_back(line); });
        return lines;
    }

    FakeMachine machine_;
    PseudoTerminal console_;
    PseudoTerminal s1_;
    PseudoTerminal usb0_;
    std::unique_ptr<serial::PortOpener> opener_ = serial::MakeSystemPortOpener(machine_.Roots());
};

// Descriptors this process holds now, from /proc/self/fd. The listing's own descriptor shows
// up too, under the same number each time as long as nothing else was left open.
inline std::vector<std::string> OpenDescriptors() {
    std::vector<std::string> targets;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const fs::path target = fs::read_symlink(entry.path(), error);
        if (!error) {
            targets.push_back(entry.path().filename().string() + " -> " + target.string());
        }
    }
    return targets;
}

}  // namespace nec::test
